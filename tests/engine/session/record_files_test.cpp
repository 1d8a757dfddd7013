// The table of the program's file types: the desktop's list of them (app/kest-mime.xml)
// names the same types, and the table finds a type by a path's ending.
#include "engine/session/record_files.h"

#include "engine/io/text_file.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

using namespace kest;

namespace {

TEST(RecordFileTypes, MatchTheDesktopsTypeList) {
    std::string xml;
    ASSERT_TRUE(readTextFile(KEST_SOURCE_DIR "/app/kest-mime.xml", xml));
    // Each matched entry must be a text/plain type. The groups are the MIME type, its comment, the
    // extension after the glob's asterisk, and the optional magic string at offset 0.
    const std::regex entry(
        R"re(<mime-type type="([^"]+)">\s*<sub-class-of type="text/plain"/>\s*<comment>([^<]+)</comment>\s*<glob pattern="\*([^"]+)"/>\s*(?:<magic><match type="string" offset="0" value="([^"]+)"/></magic>)?)re");
    std::set<std::string> listed;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), entry); it != std::sregex_iterator(); ++it) {
        const std::smatch &m = *it;
        listed.insert(m[1].str());
        // Prefixing a name turns the extension into a path. The session entry is checked against
        // kSessionFileType and skipped, and every other entry must be found in the record table.
        if (isSessionFile("x" + m[3].str())) {
            EXPECT_EQ(kSessionFileType.extension, m[3].str());
            EXPECT_EQ(kSessionFileType.mimeType, m[1].str());
            EXPECT_EQ(kSessionFileType.description, m[2].str());
            EXPECT_EQ(kSessionFileType.title, m[4].str());
            continue;
        }
        const RecordFileType *type = recordFileTypeOf("x" + m[3].str());
        ASSERT_NE(type, nullptr) << m[3];
        EXPECT_EQ(type->extension, m[3].str());
        EXPECT_EQ(type->mimeType, m[1].str());
        EXPECT_EQ(type->description, m[2].str());
        // For record types the title is checked only where the entry has a magic string.
        if (m[4].matched) {
            EXPECT_EQ(type->title, m[4].str());
        }
    }
    // The record's files and the session.
    EXPECT_EQ(listed.size(), kRecordFileTypes.size() + 1);
    // The session type must appear exactly once among the listed types.
    EXPECT_EQ(listed.count(std::string(kSessionFileType.mimeType)), 1u);

    std::string desktop;
    ASSERT_TRUE(readTextFile(KEST_SOURCE_DIR "/app/kest.desktop.in", desktop));
    // The desktop entry must list each MIME type followed by a semicolon.
    for (const RecordFileType &type : kRecordFileTypes)
        EXPECT_NE(desktop.find(std::string(type.mimeType) + ";"), std::string::npos) << type.mimeType;
    EXPECT_NE(desktop.find(std::string(kSessionFileType.mimeType) + ";"), std::string::npos);
}

TEST(RecordFileTypes, AreFoundByTheEndingOfAPath) {
    // Lookup ignores letter case, as a.eref and A.DIS0 both find their types.
    EXPECT_EQ(recordFileTypeOf("/data/a.ErefP"), &recordFileType(RecordFile::ErefP));
    EXPECT_EQ(recordFileTypeOf("a.eref"), &recordFileType(RecordFile::Eref));
    EXPECT_EQ(recordFileTypeOf("A.DIS0"), &recordFileType(RecordFile::Dis0));
    EXPECT_EQ(recordFileTypeOf(".Fit"), nullptr);  // a name, not an extension
    EXPECT_EQ(recordFileTypeOf("a.csv"), nullptr);
    EXPECT_EQ(recordFileTypeOf("a.kest"), nullptr);  // the session is no stage of the record
    EXPECT_TRUE(isSessionFile("/data/a.KEST"));
    // The ending must match whole, so a name ending in KEST0 is not a session.
    EXPECT_FALSE(isSessionFile("a.KEST0"));
    // The result flag is set for Spectrum and clear for Dis1.
    EXPECT_FALSE(recordFileType(RecordFile::Dis1).result);
    EXPECT_TRUE(recordFileType(RecordFile::Spectrum).result);
}

}  // namespace
