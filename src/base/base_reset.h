// The base layer's state back to its start: the engine clock at 0, no restart pending, the
// engine's random numbers from their first seed and a new run's count of message boxes.
#pragma once

void Base_Reset();
