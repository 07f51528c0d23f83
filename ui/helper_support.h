// Small pieces the display helper's parts share: its lines on standard
// error, texts made safe for GTK, and the screen's usable area.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/window_model.h"

namespace tavrin_ui {

// Writes "TavrinProUI: <line>" to standard error, in one write.
void Say(const std::string& line);

// From now on whatever the libraries write to standard output or error
// reaches the host's standard error line by line, each line prefixed as
// Say's (a thread relays it). Say itself writes directly.
void RelayOutput();

// The text as valid UTF-8 (GTK takes nothing else): invalid bytes become
// U+FFFD. The library sends valid UTF-8 already; this guards the rest.
std::string ValidText(const std::string& text);

// The primary monitor's work area: x, width and height as GDK gives them,
// y 0. Model frames are placed against its height.
platform::Rect WorkArea();

// A model coordinate or size as whole pixels the window system accepts.
int Position(double value);
int Size(double value, int minimum = 0);

// Monitor work area as GDK gives it (top-left origin), for placing dialogs.
GdkRectangle WorkAreaRectangle();

// Room kept around a window's own area for a window manager's frame (its
// borders and title bar), which a window's size does not include.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 48;

// The largest window (its own area) that fits in `area` with its frame.
int RoomWidth(const GdkRectangle& area);
int RoomHeight(const GdkRectangle& area);

// The point nearest (x, y) at which a window of width x height, placed by
// its frame's top left as gtk_window_move places it, lies in `area` with
// its frame; the area's top left for a window too large for it.
GdkPoint KeepInside(const GdkRectangle& area, int x, int y, int width, int height);

}  // namespace tavrin_ui
