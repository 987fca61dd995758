// The process-wide SQL-wait hourglass: while SQL calls keep arriving the screen shows the
// SQL-wait cursor; a 50 ms application timer puts the default cursor back once a tick finds
// more than the delay passed since the last call. Touched only by the main thread.
#pragma once

#include <cstdint>

struct THourglassState {
  uint32_t TimerId = 0;  // 0: no timer
  uint32_t Delay = 50;   // milliseconds
  uint32_t StartTick = 0;
};

THourglassState& Hourglass();

// A server call is in progress: the timer is created when there is none, the SQL-wait cursor
// shown, and the delay starts again. Call only from the main thread.
void StartHourglass();
// When a timer runs and more than the delay has passed since the last call (unsigned 32-bit
// tick arithmetic): the timer is killed, the state cleared and the default cursor shown.
// Nothing on any other thread than the main one.
void FreeHourglassTimer();
// The timer's procedure.
void HourglassTimerProc();
