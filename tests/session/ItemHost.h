#pragma once

// A tray host on the session bus, as a desktop panel runs one: the item
// watcher (org.kde.StatusNotifierWatcher at /StatusNotifierWatcher) with
// which items register and a host announces itself. It answers from a thread
// of its own, as a panel answers from its own process: the program asks it
// with blocking calls on the GUI thread.
//
//     Session::ItemHost host;
//     ASSERT_TRUE(host.start());           // the panel comes up, with its host
//     waitUntil([&] { return host.items().size() == 1; });
//     host.stop();                         // the panel goes

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <memory>

class QThread;

namespace Session {

class ItemHost {
public:
    // Where an item said it lives: its bus name and object path.
    struct Item {
        QString service;
        QString path;
    };

    ItemHost();
    ~ItemHost();

    // Takes the watcher's name on the session bus, forgetting earlier items.
    // Without `withHost` the watcher runs alone, as before a panel
    // registers its host; registerHost() adds it.
    bool start(bool withHost = true);
    void registerHost();
    // Gives the name up, as a panel that ends.
    void stop();

    QList<Item> items() const;
    // How often a program asked whether a host is registered.
    int hostQuestions() const;

private:
    class Watcher;
    std::unique_ptr<QThread> m_thread;
    Watcher* m_watcher = nullptr;
};

} // namespace Session
