#pragma once

// Qt's tables keep the room they grew to: after a burst of tens of thousands
// of files a table holding a few entries would keep the burst's room for the
// rest of the session. Shrinks a table holding far less than its room.

namespace Engine {

template <typename Table>
void giveBackSpareRoom(Table& table)
{
    if (table.capacity() > 4 * table.size() + 64)
        table.squeeze();
}

} // namespace Engine
