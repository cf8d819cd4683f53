#pragma once

// The window-manager atoms JUCE 7.0.5 looks up, without creating them, when it
// first opens an X display: on a bare X server (no window manager) a missing one
// ends the program with BadAtom. Whoever opens a window there interns them first,
// from a connection that stays open (a server without clients forgets them).
inline constexpr const char* atomesFenetre[] = { "WM_PROTOCOLS",
                                                 "WM_DELETE_WINDOW",
                                                 "WM_TAKE_FOCUS",
                                                 "WM_STATE",
                                                 "WM_CHANGE_STATE",
                                                 "_NET_WM_PING",
                                                 "_NET_WM_STATE",
                                                 "_NET_WM_STATE_HIDDEN",
                                                 "_NET_WM_STATE_FULLSCREEN",
                                                 "_NET_WM_WINDOW_TYPE",
                                                 "_NET_WM_WINDOW_TYPE_NORMAL",
                                                 "_NET_WM_WINDOW_TYPE_DIALOG",
                                                 "_NET_WM_NAME",
                                                 "_NET_WM_PID",
                                                 "_NET_WM_ICON",
                                                 "_NET_ACTIVE_WINDOW",
                                                 "_NET_FRAME_EXTENTS",
                                                 "_NET_WM_USER_TIME",
                                                 "_NET_SUPPORTED",
                                                 "_NET_WM_WINDOW_OPACITY",
                                                 "_MOTIF_WM_HINTS",
                                                 "_XEMBED",
                                                 "_XEMBED_INFO",
                                                 "XdndAware",
                                                 "CLIPBOARD",
                                                 "UTF8_STRING",
                                                 "TARGETS" };
