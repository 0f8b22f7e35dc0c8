// The save panel of a run where no one can choose: cancelled, or confirmed with the path the run was given.

#include "platform/desktop/SavePanel.h"

#include <gtest/gtest.h>

TEST(HeadlessSavePanel, CancelsOrConfirmsTheGivenPathInTheTypeOfItsExtension)
{
    struct Case {
        const char* answer;
        std::optional<qsizetype> fileType; // nothing: cancelled
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"/tmp/readings.csv", 1},
        {"/tmp/readings.CSV", 1},
        {"/tmp/readings.txt", 0},
        // No offered type of its extension: the one left selected.
        {"/tmp/readings.dat", 1},
        {"/tmp/readings", 1},
    };
    platform::SavePanelOptions options;
    options.fileTypes = {{QStringLiteral("Text"), QStringLiteral("txt")}, {QStringLiteral("CSV"), QStringLiteral("csv")}};
    options.selectedFileType = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const auto result = platform::HeadlessSavePanel(QString::fromUtf8(c.answer)).runModal(options);
        ASSERT_EQ(result.has_value(), c.fileType.has_value());
        if (result) {
            EXPECT_EQ(result->path, QString::fromUtf8(c.answer));
            EXPECT_EQ(result->fileType, *c.fileType);
        }
    }
}
