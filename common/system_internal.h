// The parts of the system functions that work on data, kept apart from the
// system calls so that they can be tested on fixed inputs.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/network.h"

namespace kz {

// The formatted addresses of the adapters GetStanderMAC counts, in order.
std::vector<std::string> AdapterAddresses(const std::vector<quillon::platform::NetworkInterface>& interfaces);

bool HasConnectedRoute(const std::vector<quillon::platform::NetworkInterface>& interfaces,
                       const quillon::platform::RouteTables& routes);

std::string DesktopEntry(const std::filesystem::path& target, std::string_view arguments,
                         const std::filesystem::path& working_folder, std::string_view name);
std::filesystem::path DesktopEntryPath(const std::filesystem::path& link_file);

std::string EventLogLine(const std::tm& local_time, std::string_view text_a, std::string_view text_b);

}  // namespace kz
