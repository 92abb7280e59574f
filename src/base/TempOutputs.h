// The hidden temporary files under which outputs are written (see BeginOutput in BlockIO.h):
// removed when the process is stopped by a signal, and swept up after processes that ended
// without removing them.
//
// A temporary file is named "." + the output's name + "." + the writer's process ID + "-" + a
// counter + ".tmp", beside the output.
#pragma once
#include <string>
#include <string_view>
#include <sys/types.h>

namespace lumlog {

// Notes a temporary file that is about to be created or is being written (its name made
// absolute), so that a signal handler can remove it. Returns the slot to hand to ForgetTemporary, -1 when
// every slot is taken (the file is then only swept up later).
int RegisterTemporary(const std::string& path);
// The temporary file of this slot has been renamed into place or removed. -1 is ignored.
void ForgetTemporary(int slot);

// Installs handlers for SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ that remove every registered
// temporary file and then end the process by the same signal with its default action, so the exit
// status still tells which signal it was. A signal this process inherited as ignored stays
// ignored. Only the handler's own system calls are used there (unlink, sigaction, raise).
void RemoveTemporariesOnSignals();

// The process ID in a temporary file's name of the form above, -1 when name (a file name without
// folder) is not of that form.
pid_t TemporaryWriter(std::string_view name);

// Removes, in folder, the regular files named as temporary files whose writer process no longer
// exists on this machine and that nobody has written to for ten minutes. Only done on local file
// systems: a process ID may belong to another machine that shares the folder, and so the age is
// checked too (a folder on this machine's disk may be shared with others). Returns the number of
// files removed.
int RemoveStaleTemporaries(const std::string& folder);
// The same at most once per folder in this process (the first output written into a folder sweeps
// it); children forked afterwards take over what was swept.
void RemoveStaleTemporariesOnce(const std::string& folder);

} // namespace lumlog
