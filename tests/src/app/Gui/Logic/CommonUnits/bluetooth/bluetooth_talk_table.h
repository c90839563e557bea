#pragma once
// The test program's stand-in for the call logic: whether a call exists.
namespace bluetooth_test {

void set_call(bool exists);

}  // namespace bluetooth_test
