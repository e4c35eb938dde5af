// The tests' one way into the window's private state: a test that must preset what a reader
// remembers, or see the idle count, the I/O handle and the timers, goes through here.
#pragma once

#include "app/MainForm.h"

struct KioskProbe
{
    static int32_t& FSay(TfMain& window) { return window.FSay; }
    static QString& FBarkodReadTmp(TfMain& window) { return window.FBarkodReadTmp; }
    static QString& FOkunanBarkod(TfMain& window) { return window.FOkunanBarkod; }
    static QString& FOkunanKartNo(TfMain& window) { return window.FOkunanKartNo; }
    static int32_t IoHandle(const TfMain& window) { return window.IoHandle; }
    static const CardReaderLibrary* OkuyucuLibHandle(const TfMain& window)
    {
        return window.OkuyucuLibHandle.get();
    }
    static QTimer* tmrIdle(const TfMain& window) { return window.tmrIdle; }
    static QTimer* tmrImage(const TfMain& window) { return window.tmrImage; }
    static QTimer* tmrSaat(const TfMain& window) { return window.tmrSaat; }
    static QTimer* tmrKartOkuyucu(const TfMain& window) { return window.tmrKartOkuyucu; }
    static QTimer* tmrDeviceSearch(const TfMain& window) { return window.tmrDeviceSearch; }
    static QTimer* tmrDbLink(const TfMain& window) { return window.tmrDbLink; }
};
