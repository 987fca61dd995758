// Hooks by which tests reach a chosen moment of the engine's multi-process protocols:
// fault points end the process there as a crash would, pause points hold it there
// (stopped, as by SIGSTOP) so that another process can act while it is in the middle of
// a step, and the test then lets it go on (SIGCONT) or kills it. Both are off unless
// their environment variable is set; neither costs more than a comparison when off.
#pragma once

namespace btrieve {

// Counts the steps of one commit or recovery; the environment variable `variable`
// (BTRIEVE_COMMIT_FAULT, BTRIEVE_RECOVERY_FAULT) names the step, from 1, at which the
// process ends with exit code 99. An empty name: never.
class FaultPoints {
 public:
  explicit FaultPoints(const char* variable);
  void Step();

 private:
  int target_ = 0;
  int step_ = 0;
};

// BTRIEVE_PAUSE is a comma-separated list of "name" or "name:n": the process stops itself
// the n-th time (the first when n is left out) it passes the pause point `name`. Read
// once per process, and again in a forked child on its first pass.
//   write-begin     a write holds its write byte and is about to begin its file's write
//                   transaction
//   write-made      a write outside a transaction made its change and has not committed it
//   undo-written    a multi-file commit wrote every undo row, committed nothing yet
//   file-committed  a multi-file commit committed (and synced) one more of its files
//   committed       a multi-file commit's marker is in place: its commit point
//   recovering      a recovery holds a dead commit's lock and is about to settle it
//   commit-wait     a call met a commit in progress (a multi-file commit, or another
//                   client's single write of a file its exclusive transaction is taking)
//                   and is about to wait
//   record-found    a read with a lock bias found its record, its lock not yet taken
//   record-locked   a locked read took its record's byte, the file's bytes not yet tested
//   exclusive-join  an exclusive transaction took a file's byte, record locks not yet looked for
//   exclusive-leave an exclusive transaction letting go of a file let go of its write bytes,
//                   not yet of the file's byte
//   reaper          the reaper is about to end the scans that aged: held there, its thread
//                   alone stops, for good, and the rest of the process goes on (StopThread)
void PausePoint(const char* name);
// Whether this pass of the pause point `name` is the one that stops: for a thread that
// must stop alone, which lets go of what it holds and then calls StopThread.
bool PauseDue(const char* name);
[[noreturn]] void StopThread();
// Forgets the list read, so the next pass reads the environment again (after a fork).
void ReloadPausePoints();

}  // namespace btrieve
