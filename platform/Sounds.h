#pragma once

// Short sounds for events, played through libcanberra (the desktop's event
// sound library, which goes to PulseAudio or PipeWire), and the freedesktop
// sound theme's folder. GUI thread.

#include <QString>

#include <memory>

namespace Platform {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts playing the sound file and returns at once; false when it cannot
    // be played (no sound server, unreadable file).
    virtual bool play(const QString& filePath) = 0;

    // The player of this computer.
    static SoundPlayer& system();
};

namespace Sounds {

// /usr/share/sounds/freedesktop/stereo
QString themeFolder();

} // namespace Sounds

} // namespace Platform
