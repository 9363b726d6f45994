/*
 * Connects handlers to the web view's signals that answer for the page before the toolkit's
 * default behaviour does. In most of them the return value decides: TRUE ends the emission, so the
 * default never runs, and FALSE lets it go on. Permission requests and policy decisions are also
 * answered on the object itself, and downloads are cancelled through the view's context. The
 * handlers share no state, so guardWebView only has to run once per view.
 */
#include "host/gtk/web_view_guard.h"

#include <gdk/gdkkeysyms.h>

#include "host/gtk/asset_scheme.h"

namespace velmora::host::gtk {
namespace {

gboolean refuseOutsideNavigation(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A missing address counts as outside and is refused along with foreign ones.
      if (uri != nullptr && isAppUri(uri)) return FALSE;  // the default: use it
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // Links with a target and window.open() never open anything: the program has one window.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // A response the view cannot show would become a download.
      if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    default:
      // FALSE without a decision leaves WebKit's default policy in force.
      return FALSE;
  }
}

gboolean refuseContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;
}

gboolean refusePermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // The request must be answered as well as claimed: TRUE alone would only stop the default
  // handler.
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean refuseFullScreen(WebKitWebView*, gpointer) { return TRUE; }

// Runs ahead of the view's own key handling, so a key refused here never reaches the page as a key
// event.
gboolean refuseShortcut(GtkWidget*, GdkEventKey* event, gpointer) {
  return isBrowserShortcut(event->keyval, static_cast<GdkModifierType>(event->state)) ? TRUE : FALSE;
}

gboolean refuseZoomWheel(GtkWidget*, GdkEventScroll* event, gpointer) {
  // Only scrolling with Control held is swallowed; plain scrolling still reaches the page.
  return (event->state & GDK_CONTROL_MASK) != 0 ? TRUE : FALSE;
}

gboolean refuseHistoryButtons(GtkWidget*, GdkEventButton* event, gpointer) {
  // The side buttons of a mouse go back and forward in a browser.
  return event->button == 8 || event->button == 9 ? TRUE : FALSE;
}

void refuseDownload(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

}  // namespace

// Keyvals are what the layout produced, with Shift already applied, so one physical key can need
// several cases: r and R, or equal and plus on a US keyboard. Modifiers beyond those tested do not
// matter: Ctrl+Shift+R is refused just as Ctrl+R is.
bool isBrowserShortcut(guint keyval, GdkModifierType state) {
  const bool control = (state & GDK_CONTROL_MASK) != 0;
  const bool alt = (state & GDK_MOD1_MASK) != 0;
  switch (keyval) {
    // These keys are refused whatever modifiers are held, so Ctrl+F5 counts too.
    case GDK_KEY_F5:
    case GDK_KEY_F7:  // caret browsing
    case GDK_KEY_F12:
    case GDK_KEY_Refresh:
    case GDK_KEY_Reload:
    case GDK_KEY_Back:
    case GDK_KEY_Forward:
    case GDK_KEY_ZoomIn:
    case GDK_KEY_ZoomOut:
      return true;
    case GDK_KEY_Left:
    case GDK_KEY_Right:
    case GDK_KEY_KP_Left:
    case GDK_KEY_KP_Right:
    case GDK_KEY_Home:
      // Without Alt these move the caret or scroll, which the page needs.
      return alt;
    case GDK_KEY_r:
    case GDK_KEY_R:
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    // On a US layout Ctrl+Shift+0 arrives as parenright, hence the pair.
    case GDK_KEY_0:
    case GDK_KEY_parenright:
    case GDK_KEY_KP_Add:
    case GDK_KEY_KP_Subtract:
    case GDK_KEY_KP_0:
    // Keypad 0 sends this keyval while Num Lock is off.
    case GDK_KEY_KP_Insert:
      return control;
    case GDK_KEY_i:
    case GDK_KEY_I:
      return control && (state & GDK_SHIFT_MASK) != 0;  // inspector
    default:
      return false;
  }
}

void guardWebView(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // The settings object belongs to the view and is only borrowed here; the closing nullptr ends
  // the property list.
  g_object_set(settings, "enable-developer-extras", FALSE, "enable-write-console-messages-to-stdout", FALSE,
               "javascript-can-open-windows-automatically", FALSE, "enable-back-forward-navigation-gestures",
               FALSE, "enable-caret-browsing", FALSE,
               "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
               "enable-fullscreen", FALSE, nullptr);

  g_signal_connect(view, "decide-policy", G_CALLBACK(refuseOutsideNavigation), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(refuseContextMenu), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(refusePermission), nullptr);
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(refuseFullScreen), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(refuseShortcut), nullptr);
  g_signal_connect(view, "scroll-event", G_CALLBACK(refuseZoomWheel), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(refuseHistoryButtons), nullptr);
  // The signal comes from the context, so downloads of other views sharing it are cancelled too.
  g_signal_connect(webkit_web_view_get_context(view), "download-started", G_CALLBACK(refuseDownload), nullptr);
}

}  // namespace velmora::host::gtk
