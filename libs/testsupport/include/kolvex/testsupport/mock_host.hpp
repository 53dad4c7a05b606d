#pragma once
// A GMock Host: every operation is a mock method of the same name.
#include <gmock/gmock.h>

#include <kolvex/platform/host.hpp>
#include <kolvex/testsupport/host_operations.hpp>

namespace kolvex::testsupport {

using namespace kolvex::platform;

class MockHost : public Host {
 public:
#define KOLVEX_MOCK_OPERATION(ret, name, params, args) MOCK_METHOD(ret, name, params, (override));
  KOLVEX_HOST_OPERATIONS(KOLVEX_MOCK_OPERATION)
#undef KOLVEX_MOCK_OPERATION
};

}  // namespace kolvex::testsupport
