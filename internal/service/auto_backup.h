#pragma once
// The automatic backup's start-up hook and its end, for the hosts. A run in the background goes
// through its own snapshot of the database, so sign-in and every screen go on meanwhile.
namespace velmora::service {

// Returns at once. When automatic backups are on and no package of today is in the folder, one is
// made on a thread of its own; its success or failure is recorded for the tools screen and the
// home screen. Does nothing while a run is under way. Call it once the window is shown.
void startAutomaticBackupIfDue();

// Calls off a run under way and waits until it has stopped: a package not yet verified and named
// is removed, nothing is recorded. stopServices calls it before the database is closed.
void stopAutomaticBackup() noexcept;

}  // namespace velmora::service
