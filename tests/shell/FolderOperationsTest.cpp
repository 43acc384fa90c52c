/*
 * Checks three decisions of FolderOps: which paths are refused because a rule puts files there,
 * where a watched folder may be relocated, and which dropped URLs count as folders. A refusal
 * comes back as a sentence, and no value means the path is allowed. The fixture builds folders and
 * rules in a temporary store and keeps its own lists of them, which are what the refusal functions
 * are given.
 */
#include "app/shell/FolderOperations.h"

#include "app/store/Context.h"
#include "app/store/Models.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace Shell;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class FolderChecks : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use m_context
    // unchecked.
    void SetUp() override
    {
        auto opened = Store::Context::open(m_dir.filePath(s("store/Lumkett.store")));
        ASSERT_TRUE(opened.ok());
        m_context = std::move(opened.value());
        m_downloads = folder(s("/home/u/Downloads"));
    }

    Store::WatchedFolder* folder(const QString& path)
    {
        auto* f = new Store::WatchedFolder(path);
        m_context->insert(f);
        m_folders.append(f);
        return f;
    }

    Store::Rule* rule(const QString& name, const QString& destination, const QString& action = s("move"))
    {
        auto* r = new Store::Rule(name, m_downloads, destination);
        r->setActionRaw(action);
        r->setOrder(m_rules.size());
        m_context->insert(r);
        m_rules.append(r);
        return r;
    }

    // Declared first so that it is destroyed last, after the context whose store file lies inside
    // it.
    TestSupport::TempDir m_dir;
    std::unique_ptr<Store::Context> m_context;
    Store::WatchedFolder* m_downloads = nullptr;
    QList<Store::WatchedFolder*> m_folders;
    QList<Store::Rule*> m_rules;
};

TEST_F(FolderChecks, DestinationsOfMoveAndCopyRulesRefuseTheFolderAndBelow)
{
    // Neither this keep rule nor the next one without a destination may refuse anything, although
    // this one names the same folder as Papers.
    rule(s("Kept"), s("/home/u/Archive"), s("keep"));
    rule(s("Nowhere"), QString());
    Store::Rule* off = rule(s("Papers"), s("/home/u/Archive"));
    off->setEnabled(false);
    rule(s("Backup"), s("/home/u/Archive/"), s("copy"));

    const QString papers = s("It is inside the destination of the rule “Papers”. Files moved there would be sorted again.");
    EXPECT_EQ(FolderOps::destinationRefusal(s("/home/u/Archive"), m_rules), papers);
    EXPECT_EQ(FolderOps::destinationRefusal(s("/home/u/Archive/2026"), m_rules), papers);
    // Shares the text of the destination but is not below it, so a plain prefix test would be
    // wrong here. The parent on the next line is allowed too.
    EXPECT_EQ(FolderOps::destinationRefusal(s("/home/u/Archive2"), m_rules), std::nullopt);
    EXPECT_EQ(FolderOps::destinationRefusal(s("/home/u"), m_rules), std::nullopt);

    // Taken out of the list only. Papers came first and refused although switched off; now Backup
    // must match in spite of the slash at its end.
    m_rules.removeOne(off);
    EXPECT_EQ(FolderOps::destinationRefusal(s("/home/u/Archive/2026"), m_rules),
        s("It is inside the destination of the rule “Backup”. Files moved there would be sorted again."));
}

TEST_F(FolderChecks, RelocationIsRefusedOntoAnotherFolderOrIntoADestination)
{
    Store::WatchedFolder* desktop = folder(s("/home/u/Desktop"));
    rule(s("Documents"), s("/home/u/Downloads/Documents"));

    EXPECT_EQ(FolderOps::relocationRefusal(*desktop, s("/home/u/Downloads"), m_folders, m_rules),
        s("It is watched already as “Downloads”."));
    EXPECT_EQ(FolderOps::relocationRefusal(*desktop, s("/home/u/Downloads/Documents/old"), m_folders, m_rules),
        s("It is inside the destination of the rule “Documents”. Files moved there would be sorted again."));
    // Its own path and a free path are fine.
    EXPECT_EQ(FolderOps::relocationRefusal(*desktop, s("/home/u/Desktop"), m_folders, m_rules), std::nullopt);
    EXPECT_EQ(FolderOps::relocationRefusal(*desktop, s("/mnt/disk/Desktop"), m_folders, m_rules), std::nullopt);
}

TEST(DroppedItems, OnlyLocalFoldersInDropOrder)
{
    TestSupport::TempDir dir;
    const QString b = dir.makeFolder(s("b"));
    const QString a = dir.makeFolder(s("a"));
    const QString file = dir.write(s("c.pdf"));
    const QString gone = dir.filePath(s("gone"));
    const QList<QUrl> urls {
        QUrl::fromLocalFile(b),
        QUrl::fromLocalFile(file),
        QUrl(s("https://example.com/folder/")),
        QUrl::fromLocalFile(a),
        QUrl::fromLocalFile(gone + s("/")),
        QUrl::fromLocalFile(gone + s("2")),
    };
    // Nothing exists at the two paths made from gone, so the slash decides: the one ending in it
    // counts as a folder, the other is left out.
    EXPECT_EQ(FolderOps::droppedFolderPaths(urls), (QStringList { b, a, gone + s("/") }));
    EXPECT_TRUE(FolderOps::droppedFolderPaths({ QUrl::fromLocalFile(file) }).isEmpty());
}

} // namespace
