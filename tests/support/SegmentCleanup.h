#pragma once
// Tests remove every registry object they make. Plug-in instances never remove the segment
// (the product leaves it for the next instance), so a test program that loaded one, or
// started child processes that did, would otherwise leave its segment in shared memory.

namespace ondrel_test {

// Removes this test program's registry segment (the test build's name plus the program's
// suffix, shared by its child processes) once all tests have run, passed or failed, and
// again at exit should the program end early. Only the process that called this removes
// anything: a forked child that exits never takes the segment from under its parent.
void InstallSegmentCleanup();

}  // namespace ondrel_test
