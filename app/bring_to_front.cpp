#include "app/bring_to_front.h"

#include "app/tform1.h"
#include "tray/tray_icon.h"

void bringToFront(TForm1 &form)
{
    // From the tray exactly as the icon's click does, so the icon goes too.
    if (form.TrayIcon->IconVisible())
        form.TrayIconDblClick();
    else
        form.TrayIcon->RestoreMainWindow();
}
