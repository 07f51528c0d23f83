// The bundle's dynamic symbol table holds exactly the two entry points.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "bundle_loader.h"
#include "plugin.h"

namespace {

// Names of the symbols the library defines and makes visible to dlsym.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr)) return names;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM) continue;
        const Elf64_Shdr& strings = sections[sections[i].sh_link];
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
        const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (size_t s = 1; s < count; ++s) {
            const Elf64_Sym& sym = symbols[s];
            const int binding = ELF64_ST_BIND(sym.st_info);
            const int visibility = ELF64_ST_VISIBILITY(sym.st_other);
            if (sym.st_shndx == SHN_UNDEF || binding == STB_LOCAL || visibility != STV_DEFAULT) continue;
            names.insert(image.data() + strings.sh_offset + sym.st_name);
        }
    }
    return names;
}

}  // namespace

TEST(BundleExports, OnlyTheEntryPointsAreExported) {
    const std::set<std::string> names = DefinedDynamicSymbols(TAVRIN_BUNDLE_LIBRARY);
    ASSERT_FALSE(names.empty()) << "cannot read " << TAVRIN_BUNDLE_LIBRARY;
    for (const std::string& name : names) {
        EXPECT_TRUE(name == "CanUnloadDLLNow" || name == "GetEffectsLibrary") << "unexpected export " << name;
    }
    EXPECT_EQ(names.count("CanUnloadDLLNow"), 1u);
}

TEST(BundleExports, LoadsByPathAndAnswersCanUnload) {
    // Only a first load answers true: once an earlier test of this process
    // made a library object, the services keep it and the bundle stays.
    if (void* earlier = ::dlopen(TAVRIN_BUNDLE_LIBRARY, RTLD_NOW | RTLD_NOLOAD)) {
        ::dlclose(earlier);
        GTEST_SKIP() << "the bundle is already loaded in this process";
    }
    host::BundleLoader loader;
    ASSERT_TRUE(loader.Load(TAVRIN_BUNDLE_DIR)) << loader.Error();
    ASSERT_NE(loader.CanUnloadDLLNow(), nullptr);
    EXPECT_TRUE(loader.CanUnloadDLLNow()());
}

// The first static initialiser set the build number before the library
// handed its version record to the services: 3.0 with the build date as
// yymmdd, never the 0 the record starts with.
TEST(BundleExports, VersionRecordCarriesTheBuildDate) {
    host::BundleLoader loader;
    ASSERT_TRUE(loader.Load(TAVRIN_BUNDLE_DIR)) << loader.Error();
    IEffectLibrary* library = loader.GetEffectsLibrary()();
    ASSERT_NE(library, nullptr);
    IProductServices* services = library->GetProductServices();
    ASSERT_NE(services, nullptr);
    // The services' own operations follow ForceUseCPU (20): GetResourceBundle,
    // TranslateCommon, GetProductName, GetProductUrlName, GetProductVersion.
    QxProductVersion version;
    std::memcpy(&version, host::CallSlot<const QxProductVersion*>(services, 25), sizeof version);
    EXPECT_EQ(version.nVersion, 3);
    EXPECT_EQ(version.nRevision, 0);
    const int month = version.nBuild / 100 % 100;
    const int day = version.nBuild % 100;
    EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31) << version.nBuild;
    services->Release();
    library->Release();
    // The services keep the library, so the bundle stays loaded.
    EXPECT_FALSE(loader.CanUnloadDLLNow()());
    loader.Detach();
}
