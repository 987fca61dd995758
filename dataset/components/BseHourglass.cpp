/*
 * Shows the SQL-wait cursor while server calls keep arriving, and the timer restores the default
 * cursor once a tick finds the delay exceeded. StartHourglass and FreeHourglassTimer share one
 * lazily created state record.
 */
#include "dataset/components/BseHourglass.h"

#include "classlib/ui/Forms.h"
#include "platform/Threads.h"
#include "platform/TickCount.h"

THourglassState& Hourglass() {
  static THourglassState state;
  return state;
}

void StartHourglass() {
  THourglassState& h = Hourglass();
  if (h.TimerId == 0) h.TimerId = Application().SetTimer(h.Delay, HourglassTimerProc);
  if (Screen().Cursor() != crSQLWait) Screen().SetCursor(crSQLWait);
  h.StartTick = platform::GetTickCount();
}

void FreeHourglassTimer() {
  // An engine error raised on another thread leaves the main thread's cursor and timer alone.
  if (!platform::IsMainThread()) return;
  THourglassState& h = Hourglass();
  // Unsigned subtraction keeps the elapsed time right when the tick count wraps around.
  if (h.TimerId == 0 || platform::GetTickCount() - h.StartTick <= h.Delay) return;
  Application().KillTimer(h.TimerId);
  h.TimerId = 0;
  h.StartTick = 0;
  Screen().SetCursor(crDefault);
}

void HourglassTimerProc() { FreeHourglassTimer(); }
