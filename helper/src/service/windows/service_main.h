// The service-main routine and the service body it runs.
#pragma once

#include <windows.h>

#include <boost/asio/io_context.hpp>

namespace helper {

// Called by the system on a thread of its own when the service starts.
void WINAPI service_main(DWORD argument_count, LPWSTR* arguments);

// Registers the control handler, reports running once, then serves the control API.
void run_service(boost::asio::io_context& workers);

}  // namespace helper
