#pragma once
// Counts the allocations one thread makes while armed. An executable that compiles
// AllocationCount.cpp replaces malloc and its relatives; a bundle loaded into it (by dlopen or
// lilv) allocates through the same symbols, so what the plug-in allocates inside a host call is
// counted too. Per thread, because the instances' heartbeat threads run beside the test.
namespace ondrel_test {

void ArmAllocationCount();
// Stops counting; the allocations since the arm.
long DisarmAllocationCount();

}  // namespace ondrel_test
