/*
 * Runs isBrowserShortcut over two tables of key presses, one that must be refused and one that
 * must reach the page. No display or web view is needed, because the function looks only at the
 * keyval and the modifier bits.
 */
#include "host/gtk/web_view_guard.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

namespace velmora::host::gtk {
namespace {

// GdkModifierType is an enum, so zero and the combined mask below need a cast back to it.
constexpr auto kNone = GdkModifierType(0);
constexpr auto kCtrl = GDK_CONTROL_MASK;
constexpr auto kAlt = GDK_MOD1_MASK;
constexpr auto kCtrlShift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

// The name only labels a failed expectation, so the loop shows which row broke.
struct Key {
  guint keyval;
  GdkModifierType state;
  const char* name;
};

TEST(IsBrowserShortcut, RefusesReloadHistoryZoomAndToolsKeys) {
  // Letters held with Shift use the capital keyval, as GDK delivers them: Ctrl+Shift+R is
  // GDK_KEY_R.
  const Key refused[] = {
      {GDK_KEY_F5, kNone, "F5"},           {GDK_KEY_F5, kCtrl, "Ctrl+F5"},
      {GDK_KEY_r, kCtrl, "Ctrl+R"},        {GDK_KEY_R, kCtrlShift, "Ctrl+Shift+R"},
      {GDK_KEY_Left, kAlt, "Alt+Left"},    {GDK_KEY_Right, kAlt, "Alt+Right"},
      {GDK_KEY_Home, kAlt, "Alt+Home"},    {GDK_KEY_Back, kNone, "Back key"},
      {GDK_KEY_Reload, kNone, "Reload key"}, {GDK_KEY_plus, kCtrl, "Ctrl++"},
      {GDK_KEY_equal, kCtrl, "Ctrl+="},    {GDK_KEY_minus, kCtrl, "Ctrl+-"},
      {GDK_KEY_0, kCtrl, "Ctrl+0"},        {GDK_KEY_KP_Add, kCtrl, "Ctrl+keypad +"},
      {GDK_KEY_KP_Subtract, kCtrl, "Ctrl+keypad -"}, {GDK_KEY_F7, kNone, "F7"},
      {GDK_KEY_F12, kNone, "F12"},         {GDK_KEY_I, kCtrlShift, "Ctrl+Shift+I"},
  };
  for (const auto& key : refused) EXPECT_TRUE(isBrowserShortcut(key.keyval, key.state)) << key.name;
}

TEST(IsBrowserShortcut, LeavesEditingAndTypingAlone) {
  const Key passed[] = {
      {GDK_KEY_c, kCtrl, "Ctrl+C"},       {GDK_KEY_v, kCtrl, "Ctrl+V"},   {GDK_KEY_x, kCtrl, "Ctrl+X"},
      {GDK_KEY_a, kCtrl, "Ctrl+A"},       {GDK_KEY_z, kCtrl, "Ctrl+Z"},   {GDK_KEY_r, kNone, "r"},
      {GDK_KEY_0, kNone, "0"},            {GDK_KEY_minus, kNone, "-"},    {GDK_KEY_plus, kNone, "+"},
      {GDK_KEY_Left, kNone, "Left"},      {GDK_KEY_Home, kNone, "Home"},  {GDK_KEY_BackSpace, kNone, "BackSpace"},
      {GDK_KEY_Return, kNone, "Return"},  {GDK_KEY_Tab, kNone, "Tab"},    {GDK_KEY_Escape, kNone, "Escape"},
      {GDK_KEY_i, kCtrl, "Ctrl+I"},
  };
  for (const auto& key : passed) EXPECT_FALSE(isBrowserShortcut(key.keyval, key.state)) << key.name;
}

}  // namespace
}  // namespace velmora::host::gtk
