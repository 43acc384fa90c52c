#pragma once

// The program's own X connection, through Qt; none on other platforms
// (Wayland, offscreen). GUI thread.

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

namespace Platform {

inline xcb_connection_t* xConnection()
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace Platform
