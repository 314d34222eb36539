// The script layer's node classes and its fixed object "Math", named in one place. Each program
// calls the registrations of the layers it links, in layer order, from its main, before the
// first class file loads; a second call does nothing.
#pragma once

void Script_Register();

// The script layer's state back to its start (a new run's count of runtime-error lines); the
// registrations stay. Tests call it through their engine reset, which calls each layer's reset
// from the top layer down.
void Script_Reset();
