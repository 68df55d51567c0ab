// Menu states: the framework sets the enabled state of the items it knows just before a menu can be reached
// (the front window's make-menu handler) and of whole menus when a window is activated.
#pragma once

#include <toolbox/types.h>

#if VELKORA_VARIANT_EDITOR || VELKORA_VARIANT_INSTALLER

// Item 0 is the menu as a whole; a menu that is not in the menu bar is left alone.
void Enable_Menuitem(SInt16 menu, SInt16 item, Boolean enabled);

#if VELKORA_VARIANT_EDITOR
void Makeup_Menuitem(Boolean about, Boolean close, Boolean quit, Boolean edit1, Boolean edit2, Boolean edit3,
                     Boolean edit4, Boolean edit5, Boolean preferences);
#else
void Makeup_Menuitem(Boolean about, Boolean close, Boolean quit, Boolean edit1, Boolean edit2, Boolean edit3,
                     Boolean edit4, Boolean edit5);
#endif

// Whole menus on activation: the Edit menu is always disabled, the File menu enabled except while the About
// dialog is in front.
void Makeup_Menubar();

#endif
