// The script layer's node classes and its fixed object "Math", named in one place. Each program
// calls the registrations of the layers it links, in layer order, from its main, before the
// first class file loads; a second call does nothing.
#pragma once

void Script_Register();
