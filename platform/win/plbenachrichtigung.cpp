// Desktop notifications over D-Bus (org.freedesktop.Notifications), where a
// notification service runs in the session.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include <cstring>

#include "plwin.h"
#include "plwinintern.h"

BOOL PlDesktopMeldung(PCSZ pszTitel, PCSZ pszText, BOOL fKritisch)
{
    if (pszTitel == nullptr || pszText == nullptr)
        return FALSE;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr)
        return FALSE;
    const QString sDienst = QStringLiteral("org.freedesktop.Notifications");
    if (!bus.interface()->isServiceRegistered(sDienst).value())
        return FALSE;
    QDBusMessage msg = QDBusMessage::createMethodCall(
        sDienst, QStringLiteral("/org/freedesktop/Notifications"), sDienst, QStringLiteral("Notify"));
    // app name, replaces id, icon, summary, body, actions, hints, timeout
    // Urgency 2 (critical) stays until dismissed: no timeout either.
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(fKritisch ? 2 : 1)));
    msg << QStringLiteral("ZT48") << 0u << QStringLiteral("dialog-warning") << PlFromCp850(pszTitel)
        << PlFromCp850(pszText) << QStringList() << hints << (fKritisch ? 0 : -1);
    // Sent, not awaited: the window never waits for the desktop.
    return bus.send(msg) ? TRUE : FALSE;
}
