#pragma once
// Keeps the process's memory to itself before any secret exists in it: no core file, and on
// Linux no ptrace or /proc access by other processes of the same user. On POSIX the umask is
// 077, so nothing the process makes is ever readable by others.

namespace norvik {

// Called first thing in main(). Each step that the system refuses is skipped; none is fatal.
void hardenProcess();

}  // namespace norvik
