/*
 * Sets the enabled state of menu items and of whole menus for the editor and the installer.
 * Makeup_Menuitem sets About, Close, Quit, the five Edit items and, in the editor, Preferences,
 * and finishes with a menu-bar redraw through makeupCommonItems. Makeup_Menubar enables or
 * disables the File and Edit menus as a whole from the front window's kind. Default_Makemenu is
 * the fallback make-menu handler of the window records.
 */
#include "framework/menus.h"

#if VELKORA_VARIANT_EDITOR || VELKORA_VARIANT_INSTALLER

#include "framework/event_loop.h"
#include "framework/window_data.h"

#include <toolbox/menus.h>

void Enable_Menuitem(SInt16 menu, SInt16 item, Boolean enabled) {
    MenuRef handle = GetMenuHandle(menu);
    if (handle == nullptr) return;
    if (enabled)
        EnableMenuItem(handle, MenuItemIndex(item));
    else
        DisableMenuItem(handle, MenuItemIndex(item));
}

namespace {

void enableCommand(MenuCommand command, Boolean enabled) {
    // A null menu searches from the root menu, so Quit and Preferences are found wherever they
    // sit.
    if (enabled)
        EnableMenuCommand(nullptr, command);
    else
        DisableMenuCommand(nullptr, command);
}

void makeupCommonItems(Boolean close, Boolean quit, Boolean edit1, Boolean edit2, Boolean edit3, Boolean edit4,
                       Boolean edit5) {
    enableCommand(kHICommandQuit, quit);
    Enable_Menuitem(kMenuFile, 1, close);
    const Boolean edit[5] = {edit1, edit2, edit3, edit4, edit5};
    // Edit items 1 to 5 take edit1 to edit5 in order.
    for (SInt16 item = 1; item <= 5; ++item) Enable_Menuitem(kMenuEdit, item, edit[item - 1]);
    // Asks for a menu-bar redraw so the new states show.
    InvalMenuBar();
}

}  // namespace

#if VELKORA_VARIANT_EDITOR

void Makeup_Menuitem(Boolean about, Boolean close, Boolean quit, Boolean edit1, Boolean edit2, Boolean edit3,
                     Boolean edit4, Boolean edit5, Boolean preferences) {
    Enable_Menuitem(kMenuApplication, 1, about);
    enableCommand(kHICommandPreferences, preferences);
    makeupCommonItems(close, quit, edit1, edit2, edit3, edit4, edit5);
}

void Makeup_Menubar() {
    // A front window without a record gets the kind for an unregistered window, or for no window
    // at all. Neither is the About kind, so the File menu stays enabled.
    SInt16 kind = Get_Windowkind(FrontWindow());
    Enable_Menuitem(kMenuEdit, 0, false);
    // The layout windows and the switch dialog act on Close; only the About box has nothing in the File menu.
    Enable_Menuitem(kMenuFile, 0, kind != kWindowkindAbout);
}

ErrorCode Default_Makemenu(WindowRef window) {
    Makeup_Menuitem(true, false, true, false, false, false, false, false, false);
    return 0;
}

#else

void Makeup_Menuitem(Boolean about, Boolean close, Boolean quit, Boolean edit1, Boolean edit2, Boolean edit3,
                     Boolean edit4, Boolean edit5) {
    Enable_Menuitem(kMenuApplication, 1, about);
    makeupCommonItems(close, quit, edit1, edit2, edit3, edit4, edit5);
}

void Makeup_Menubar() {
    WindowData front;
    Get_Windowdata(FrontWindow(), &front);
    Enable_Menuitem(kMenuFile, 0, front.kind != kWindowkindAbout);
    Enable_Menuitem(kMenuEdit, 0, false);
    InvalMenuBar();
}

// The same state as the editor's default: About and Quit on, Close and the Edit items off.
ErrorCode Default_Makemenu(WindowRef window) {
    Makeup_Menuitem(true, false, true, false, false, false, false, false);
    return 0;
}

#endif

#endif
