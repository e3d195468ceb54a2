// Model lookup, decryption against fixtures made by an independent AES-GCM
// implementation (make_decrypt_fixtures.py), tampering and size limits.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "motion/model_files.h"

namespace {

namespace fs = std::filesystem;
using motion::decryptModel;
using motion::loadModelBytes;
using motion::ModelLoadResult;

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // If the file cannot be opened, the stream is at end at once and the result is empty, so a
    // missing fixture fails the comparisons.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
    fs::create_directories(p.parent_path());
    // Truncating means a shorter rewrite leaves no old bytes after the new ones.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

fs::path fixture(const char* name) {
    return fs::path(PLAYER_FIXTURES) / "motion" / name;
}

class ModelFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name give each test its own folder, so parallel runs do not
        // collide. Leftovers from an earlier run are removed first.
        m_root = fs::temp_directory_path() /
                 ("motion_files_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override {
        std::error_code ec;
        // Restores owner access to exe/models, which one test makes read-only, so remove_all can
        // delete its contents; the error_code overloads keep teardown from throwing.
        fs::permissions(m_root / "exe" / "models", fs::perms::owner_all, ec);
        fs::remove_all(m_root, ec);
    }
    fs::path m_root;
};

TEST_F(ModelFiles, DecryptsIndependentFixtures) {
    for (const char* name : {"tiny_model", "one_byte"}) {
        const auto blob = readFile(fixture((std::string(name) + ".dat").c_str()));
        const auto expect = readFile(fixture((std::string(name) + ".plain").c_str()));
        std::vector<uint8_t> plain;
        ASSERT_TRUE(decryptModel(blob, plain)) << name;
        EXPECT_EQ(plain, expect) << name;
        // A blob carries 28 bytes besides the plaintext: a 12-byte nonce before it and a 16-byte
        // tag after it.
        EXPECT_EQ(plain.size(), blob.size() - 28);
    }
}

TEST_F(ModelFiles, RejectsAnyAlteredByte) {
    const auto blob = readFile(fixture("tiny_model.dat"));
    // One byte each of the nonce, the ciphertext and the tag.
    for (size_t at :
         {size_t{0}, size_t{11}, size_t{12}, blob.size() / 2, blob.size() - 16, blob.size() - 1}) {
        auto bad = blob;
        bad[at] ^= 0x01;
        // Filled beforehand to show that a failed decryption empties the output.
        std::vector<uint8_t> plain = {1, 2, 3};
        EXPECT_FALSE(decryptModel(bad, plain)) << at;
        EXPECT_TRUE(plain.empty()) << at;
    }
    std::vector<uint8_t> plain;
    const std::array<uint8_t, 32> wrongKey{};
    EXPECT_FALSE(motion::decryptModelWithKey(blob, wrongKey, plain));
    EXPECT_TRUE(plain.empty());
}

TEST_F(ModelFiles, DecryptSizeLimitLeavesOutputUntouched) {
    // 28 bytes is only nonce and tag with no ciphertext, which is rejected; unlike a tampered
    // blob, the output keeps its old contents.
    std::vector<uint8_t> blob(28, 0);
    std::vector<uint8_t> plain = {7};
    EXPECT_FALSE(decryptModel(blob, plain));
    EXPECT_EQ(plain, std::vector<uint8_t>{7});
}

TEST_F(ModelFiles, LoadingEnforcesFileSizes) {
    struct Case {
        const char* name;
        size_t size;
        ModelLoadResult expect;
    } cases[] = {
        {"a.dat", 28, ModelLoadResult::BadSize},
        {"b.dat", 29, ModelLoadResult::DecryptFailed},  // passes the size check
        {"c.onnx", 100, ModelLoadResult::BadSize},
        {"d.onnx", 101, ModelLoadResult::Ok},
        {"e.DAT", 150, ModelLoadResult::Ok},  // only ".dat" as written is encrypted
    };
    for (const auto& c : cases) {
        writeFile(m_root / c.name, std::vector<uint8_t>(c.size, 0x5a));
        std::vector<uint8_t> model;
        EXPECT_EQ(loadModelBytes(m_root / c.name, model), c.expect) << c.name;
    }
    // A 600 MiB file is refused by its size, without reading it (sparse here).
    const fs::path huge = m_root / "huge.onnx";
    { std::ofstream(huge).put('x'); }
    // 600 << 20 is 629,145,600 bytes; resizing leaves the file sparse, so it costs little disk.
    fs::resize_file(huge, 600ull << 20);
    std::vector<uint8_t> model;
    EXPECT_EQ(loadModelBytes(huge, model), ModelLoadResult::BadSize);
    EXPECT_EQ(loadModelBytes(m_root / "missing.onnx", model), ModelLoadResult::Missing);
    // The real fixture decrypts through the loader.
    EXPECT_EQ(loadModelBytes(fixture("tiny_model.dat"), model), ModelLoadResult::Ok);
    EXPECT_EQ(model, readFile(fixture("tiny_model.plain")));
}

TEST_F(ModelFiles, LookupOrderPrefersEncryptedAndSkipsFolders) {
    const fs::path exe = m_root / "exe", wd = m_root / "wd", app = m_root / "app";
    fs::create_directories(exe);
    fs::create_directories(wd);
    // The .onnx is in the exe folder and the .dat in the working folder, yet the .dat is chosen,
    // so the encrypted form wins over the folder order.
    writeFile(exe / "models" / "velvo_motion_core.onnx", {1});
    writeFile(wd / "models" / "velvo_motion_core.dat", {1});
    auto where = motion::locateModel({}, exe, wd, app);
    ASSERT_TRUE(where);
    EXPECT_EQ(where->modelPath, fs::weakly_canonical(wd / "models" / "velvo_motion_core.dat"));
    EXPECT_EQ(where->cacheDir, where->modelPath.parent_path() / "cache");
    // Checking that the cache can be written must not leave its probe file behind.
    EXPECT_FALSE(fs::exists(where->cacheDir / ".kirun_write_test.tmp"));

    // With a .dat in both folders, the exe folder comes first.
    writeFile(exe / "models" / "velvo_motion_core.dat", {1});
    where = motion::locateModel({}, exe, wd, app);
    ASSERT_TRUE(where);
    EXPECT_EQ(where->modelPath.filename(), "velvo_motion_core.dat");
    EXPECT_EQ(where->modelPath.parent_path(), fs::weakly_canonical(exe / "models"));

    // A folder with the model's name does not count.
    fs::remove(exe / "models" / "velvo_motion_core.dat");
    fs::remove(wd / "models" / "velvo_motion_core.dat");
    // A directory with the model's name is skipped, so the exe folder's .onnx is found.
    fs::create_directories(wd / "models" / "velvo_motion_core.dat");
    where = motion::locateModel({}, exe, wd, app);
    ASSERT_TRUE(where);
    EXPECT_EQ(where->modelPath.filename(), "velvo_motion_core.onnx");

    fs::remove_all(exe / "models");
    // With no candidate in any folder and no explicit path, nothing is returned; an explicit path
    // is then used as given.
    EXPECT_FALSE(motion::locateModel({}, exe, wd, app));
    const fs::path custom = m_root / "custom.onnx";
    writeFile(custom, {1});
    where = motion::locateModel(custom, exe, wd, app);
    ASSERT_TRUE(where);
    EXPECT_EQ(where->modelPath, fs::weakly_canonical(custom));
}

// A model in a folder others may write, or one others may rewrite, is passed
// over for the next candidate.
TEST_F(ModelFiles, SharedOrForeignCandidatesAreSkipped) {
    const fs::path exe = m_root / "exe", wd = m_root / "wd", app = m_root / "app";
    writeFile(exe / "models" / "velvo_motion_core.onnx", {1});
    const fs::path planted = wd / "models" / "velvo_motion_core.dat";
    writeFile(planted, {1});
    // Owner-only permissions make the planted .dat acceptable, so it is chosen first; each case
    // then loosens one permission and expects a fall back to the exe .onnx.
    fs::permissions(wd / "models", fs::perms::owner_all);
    fs::permissions(planted, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(motion::locateModel({}, exe, wd, app)->modelPath, fs::weakly_canonical(planted));

    struct Case {
        const char* name;
        fs::path path;
        fs::perms perms;
    };
    const Case cases[] = {
        {"folder writable by others", wd / "models", fs::perms::all},
        {"folder writable by the group", wd / "models",
         fs::perms::owner_all | fs::perms::group_all},
        {"file writable by others", planted,
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = fs::status(c.path).permissions();
        fs::permissions(c.path, c.perms);
        const auto where = motion::locateModel({}, exe, wd, app);
        ASSERT_TRUE(where);
        EXPECT_EQ(where->modelPath,
                  fs::weakly_canonical(exe / "models" / "velvo_motion_core.onnx"));
        // The permissions are restored so that the next case starts from the accepted state.
        fs::permissions(c.path, before);
    }
    if (geteuid() == 0) {  // only root can hand a file to another user here
        // Handing the file to another uid must make it be passed over as well.
        ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
        EXPECT_EQ(motion::locateModel({}, exe, wd, app)->modelPath.filename(),
                  "velvo_motion_core.onnx");
    }
}

TEST_F(ModelFiles, ReadOnlyModelFolderMovesCacheToAppData) {
    if (geteuid() == 0) {
        // Root is not bound by the read-only folder, so the cache would not move.
        GTEST_SKIP() << "permissions do not bind root";
    }
    const fs::path exe = m_root / "exe", app = m_root / "app";
    writeFile(exe / "models" / "velvo_motion_core.onnx", {1});
    // Read and execute only: the model can still be read, but no cache can be made beside it, so
    // it goes under app/models/cache and is created there.
    fs::permissions(exe / "models", fs::perms::owner_read | fs::perms::owner_exec);
    const auto where = motion::locateModel({}, exe, m_root, app);
    ASSERT_TRUE(where);
    EXPECT_EQ(where->cacheDir, app / "models" / "cache");
    EXPECT_TRUE(fs::is_directory(app / "models" / "cache"));
}

}  // namespace
