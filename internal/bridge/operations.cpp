#include "bridge/binding.h"

namespace velmora::bridge {

using service::Service;

// SetContext is left out on purpose: it takes the host's own context and only start-up calls it.
void registerOperations(Dispatcher& d) {
  // Accounts and sign-in
  d.add("Login", bindOperation(&Service::Login));
  d.add("Logout", bindOperation(&Service::Logout));
  d.add("CurrentUserInfo", bindOperation(&Service::CurrentUserInfo));
  d.add("ChangePassword", bindOperation(&Service::ChangePassword));
  d.add("ListUsers", bindOperation(&Service::ListUsers));
  d.add("CreateUser", bindOperation(&Service::CreateUser));
  d.add("ToggleUserEnable", bindOperation(&Service::ToggleUserEnable));
  d.add("ResetUserPassword", bindOperation(&Service::ResetUserPassword));

  // Native dialogs and clipboard
  d.add("SelectFile", bindOperation(&Service::SelectFile));
  d.add("SaveFile", bindOperation(&Service::SaveFile));
  d.add("SelectDirectory", bindOperation(&Service::SelectDirectory));
  d.add("SetClipboard", bindOperation(&Service::SetClipboard));
}

}  // namespace velmora::bridge
