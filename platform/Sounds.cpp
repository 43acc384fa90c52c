#include "platform/Sounds.h"

#include <QFile>
#include <QLibrary>

#include <canberra.h>

#include <utility>

namespace Platform {

namespace {

// libcanberra (and the sound decoders it brings) is loaded at the first
// sound, not at start-up: most starts play none, and a start pays for every
// library it loads.
class CanberraPlayer final : public SoundPlayer {
public:
    ~CanberraPlayer() override
    {
        if (m_context)
            m_destroy(m_context);
    }

    bool play(const QString& filePath) override
    {
        if (!ready())
            return false;
        const QByteArray path = QFile::encodeName(filePath);
        // The event role lets the desktop apply its own volume for alerts.
        return m_play(m_context, 0, CA_PROP_MEDIA_FILENAME, path.constData(), CA_PROP_MEDIA_ROLE, "event",
                   CA_PROP_EVENT_DESCRIPTION, "File sorted", nullptr)
            == CA_SUCCESS;
    }

private:
    using Create = int (*)(ca_context**);
    using Destroy = int (*)(ca_context*);
    using ChangeProps = int (*)(ca_context*, ...);
    using Play = int (*)(ca_context*, uint32_t, ...);

    // Whether the library and a context are there; tried once.
    bool ready()
    {
        if (std::exchange(m_tried, true))
            return m_context != nullptr;
        m_library.setFileNameAndVersion(QStringLiteral("canberra"), 0);
        if (!m_library.load())
            return false;
        const auto create = reinterpret_cast<Create>(m_library.resolve("ca_context_create"));
        const auto changeProps = reinterpret_cast<ChangeProps>(m_library.resolve("ca_context_change_props"));
        m_destroy = reinterpret_cast<Destroy>(m_library.resolve("ca_context_destroy"));
        m_play = reinterpret_cast<Play>(m_library.resolve("ca_context_play"));
        if (!create || !changeProps || !m_destroy || !m_play || create(&m_context) != CA_SUCCESS) {
            m_context = nullptr;
            return false;
        }
        changeProps(m_context, CA_PROP_APPLICATION_NAME, "Tidewren", CA_PROP_APPLICATION_ID, "tidewren", nullptr);
        return true;
    }

    QLibrary m_library;
    bool m_tried = false;
    ca_context* m_context = nullptr;
    Destroy m_destroy = nullptr;
    Play m_play = nullptr;
};

} // namespace

SoundPlayer& SoundPlayer::system()
{
    static CanberraPlayer player;
    return player;
}

namespace Sounds {

QString themeFolder()
{
    return QStringLiteral("/usr/share/sounds/freedesktop/stereo");
}

} // namespace Sounds

} // namespace Platform
