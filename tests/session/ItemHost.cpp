/*
 * Exports a watcher object on the session bus from a thread of its own and forwards the owner's
 * calls to it. Calls that use the connection are queued to that thread and block until it has run
 * them, while the two getters read directly from the caller's thread, so a mutex guards the state
 * both threads use. Items that register over the bus are appended to a list and announced by a
 * signal; they stay listed after a stop, until the next start clears them.
 */
#include "tests/session/ItemHost.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

namespace Session {

namespace {

QString watcherName()
{
    return QStringLiteral("org.kde.StatusNotifierWatcher");
}

QString watcherPath()
{
    return QStringLiteral("/StatusNotifierWatcher");
}

} // namespace

class ItemHost::Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    // Runs on the watcher's thread: the bus calls it there.
    bool open(bool withHost)
    {
        {
            // Cleared before the name is taken, so an item that registers the moment the name
            // appears is not wiped.
            QMutexLocker lock(&m_mutex);
            m_items.clear();
            m_host = withHost;
        }
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("itemHost"));
        // The object goes up before the name, so whoever sees the name appear finds something
        // answering at the path. If the object cannot be registered, the name is not requested.
        return m_bus.registerObject(watcherPath(), this,
                   QDBusConnection::ExportScriptableContents | QDBusConnection::ExportAllProperties)
            && m_bus.registerService(watcherName());
    }

    void close()
    {
        m_bus.unregisterService(watcherName());
        m_bus.unregisterObject(watcherPath());
    }

    void announceHost()
    {
        {
            QMutexLocker lock(&m_mutex);
            m_host = true;
        }
        Q_EMIT StatusNotifierHostRegistered();
    }

    QList<Item> items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }

    int questions() const
    {
        QMutexLocker lock(&m_mutex);
        return m_questions;
    }

    QStringList registeredItems() const
    {
        QStringList names;
        for (const Item& item : items())
            names << item.service + item.path;
        return names;
    }

    bool isHostRegistered() const
    {
        QMutexLocker lock(&m_mutex);
        // Each read of the property counts, and start() does not reset the count, so callers
        // compare the numbers before and after.
        ++m_questions;
        return m_host;
    }

    int protocolVersion() const { return 0; }

public Q_SLOTS:
    // The argument is the item's bus name, or its object path on the caller's connection.
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& serviceOrPath)
    {
        Item item;
        if (serviceOrPath.startsWith(QLatin1Char('/'))) {
            // A bare path names no service, so the caller's own bus name is taken from the
            // message: "/Item" sent by ":1.42" is kept as ":1.42" and "/Item".
            item = { message().service(), serviceOrPath };
        } else {
            item = { serviceOrPath, QStringLiteral("/StatusNotifierItem") };
        }
        {
            QMutexLocker lock(&m_mutex);
            m_items << item;
        }
        // Emitted with the lock released: the mutex is not recursive, so a directly connected slot
        // that read the items would otherwise deadlock.
        Q_EMIT StatusNotifierItemRegistered(item.service + item.path);
    }

    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString&) { announceHost(); }

Q_SIGNALS:
    Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& item);
    Q_SCRIPTABLE void StatusNotifierItemUnregistered(const QString& item);
    Q_SCRIPTABLE void StatusNotifierHostRegistered();
    Q_SCRIPTABLE void StatusNotifierHostUnregistered();

private:
    QDBusConnection m_bus { QString() };
    mutable QMutex m_mutex;
    QList<Item> m_items;
    bool m_host = false;
    mutable int m_questions = 0;
};

ItemHost::ItemHost()
    : m_thread(std::make_unique<QThread>())
    , m_watcher(new Watcher)
{
    m_watcher->moveToThread(m_thread.get());
    // Ended on its own thread, where the bus knows it.
    QObject::connect(m_thread.get(), &QThread::finished, m_watcher, &QObject::deleteLater);
    m_thread->start();
}

ItemHost::~ItemHost()
{
    // Has to come before quit(): stop() blocks until the watcher's event loop runs its call, and
    // would wait forever once that loop had ended.
    stop();
    m_thread->quit();
    m_thread->wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("itemHost"));
}

bool ItemHost::start(bool withHost)
{
    bool opened = false;
    // The reference to the local stays valid because the caller waits here. Called from the
    // watcher's own thread, this would deadlock.
    QMetaObject::invokeMethod(
        m_watcher, [this, withHost, &opened] { opened = m_watcher->open(withHost); }, Qt::BlockingQueuedConnection);
    return opened;
}

void ItemHost::registerHost()
{
    QMetaObject::invokeMethod(m_watcher, [this] { m_watcher->announceHost(); }, Qt::BlockingQueuedConnection);
}

void ItemHost::stop()
{
    QMetaObject::invokeMethod(m_watcher, [this] { m_watcher->close(); }, Qt::BlockingQueuedConnection);
}

QList<ItemHost::Item> ItemHost::items() const
{
    return m_watcher->items();
}

int ItemHost::hostQuestions() const
{
    return m_watcher->questions();
}

} // namespace Session

#include "ItemHost.moc"
