#include "platform/Sounds.h"

#include <QFile>

#include <canberra.h>

namespace Platform {

namespace {

class CanberraPlayer final : public SoundPlayer {
public:
    CanberraPlayer()
    {
        if (ca_context_create(&m_context) != CA_SUCCESS) {
            m_context = nullptr;
            return;
        }
        ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Tidewren", CA_PROP_APPLICATION_ID,
            "tidewren", nullptr);
    }
    ~CanberraPlayer() override
    {
        if (m_context)
            ca_context_destroy(m_context);
    }

    bool play(const QString& filePath) override
    {
        if (!m_context)
            return false;
        const QByteArray path = QFile::encodeName(filePath);
        // The event role lets the desktop apply its own volume for alerts.
        return ca_context_play(m_context, 0, CA_PROP_MEDIA_FILENAME, path.constData(), CA_PROP_MEDIA_ROLE, "event",
                   CA_PROP_EVENT_DESCRIPTION, "File sorted", nullptr)
            == CA_SUCCESS;
    }

private:
    ca_context* m_context = nullptr;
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
