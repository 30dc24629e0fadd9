// The table of a folder's folded names against a plain map: long runs of adding, replacing,
// removing and finding names, with a table small enough that searches wrap around its end and
// removals must move the names that follow them.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "host/folded_names.h"

using w32::FoldedNames;

TEST(FoldedNames, AgreesWithAPlainMapThroughAddsReplacesAndRemovals) {
    std::mt19937 random(7);
    for (int names : {5, 40, 3000}) {  // few names: the same ones come and go; many: the table grows
        SCOPED_TRACE(names);
        FoldedNames table;
        struct Model {
            std::string onDisk;
            bool isDirectory;
        };
        std::map<std::string, Model> model;
        for (int step = 0; step < 20000; ++step) {
            std::string folded = "n" + std::to_string(random() % names);
            std::string onDisk = "N" + std::to_string(step);
            bool isDirectory = random() % 2;
            switch (random() % 4) {
                case 0:
                    table.Add(folded, onDisk, isDirectory, true);
                    model.emplace(folded, Model{onDisk, isDirectory});
                    break;
                case 1:
                    table.Set(folded, onDisk, isDirectory, true);
                    model[folded] = Model{onDisk, isDirectory};
                    break;
                case 2:
                    table.Erase(folded);
                    model.erase(folded);
                    break;
                default:
                    break;
            }
            ASSERT_EQ(table.Size(), model.size());
            const FoldedNames::Entry* e = table.Find(folded);
            auto m = model.find(folded);
            ASSERT_EQ(e != nullptr, m != model.end()) << folded << " at step " << step;
            if (e) {
                EXPECT_EQ(e->folded, folded);
                EXPECT_EQ(e->onDisk, m->second.onDisk);
                EXPECT_EQ(e->isDirectory, m->second.isDirectory);
            }
        }
        // Every name the model holds is found, and none other.
        for (int n = 0; n < names; ++n) {
            std::string folded = "n" + std::to_string(n);
            EXPECT_EQ(table.Find(folded) != nullptr, model.count(folded) == 1) << folded;
        }
        table.Clear();
        EXPECT_EQ(table.Size(), 0u);
        EXPECT_EQ(table.Find("n1"), nullptr);
    }
}
