#include <kolvex/platform/host_error.hpp>
