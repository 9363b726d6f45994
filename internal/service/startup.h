#pragma once
// The start-up steps both hosts share, before the window host runs: read the installation
// settings beside the data, open the database, set up the attachment root.
#include <string>

namespace velmora::service {

// Reads "installation.json" in the application directory, undoes a restore that a crash cut
// short, then opens "velmora.db" and sets up "attachment" there. Throws velmora::Error with the reason of the first failure.
void startServices(const std::string& applicationDirectory);

// Closes the database at the end of the run; a failure is ignored.
void stopServices() noexcept;

}  // namespace velmora::service
