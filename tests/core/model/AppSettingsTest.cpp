/*
 * Checks the defaults of a new AppSettings, the rule that decides whether its AI engine counts as
 * configured, and the presets that fill it in. The presets are reached by position in the table,
 * so the order of ids is checked as well as the contents. Applying a preset writes into an
 * existing settings object and leaves unrelated fields alone.
 */
#include <gtest/gtest.h>

#include "core/model/AIModelPreset.h"
#include "core/model/AppSettings.h"

namespace tavrix {
namespace {

TEST(AppSettingsTest, FreshInstallation)
{
    // The settings tests in StoredFormTest edit the encoded defaults by searching for values such
    // as the model name and hour 9, so a changed default must be changed there too.
    const AppSettings s;
    EXPECT_EQ(s.aiProvider, AIProviderType::offlineOnly);
    EXPECT_FALSE(s.isAIConfigured());
    EXPECT_EQ(s.apiBaseURL, "https://api.openai.com/v1");
    EXPECT_EQ(s.modelName, "gpt-4o-mini");
    EXPECT_TRUE(s.modelSupportsVision);
    EXPECT_EQ(s.defaultReminderHour, 9);
    EXPECT_TRUE(s.notificationsEnabled);
    EXPECT_FALSE(s.autoAddExtractedItems);
    EXPECT_TRUE(s.customChatPaths.empty());
    EXPECT_TRUE(s.watchedChats.empty());
}

TEST(AppSettingsTest, IsAIConfigured)
{
    struct Case
    {
        AIProviderType provider;
        const char* key;
        const char* base;
        const char* model;
        bool configured;
    };
    // What must be non-blank depends on the provider. The two remote kinds need a key and a model;
    // ollama needs an address and a model but no key. Blank includes whitespace: three spaces, a
    // space with a newline, and the ideographic space U+3000 all count as empty.
    const Case cases[] = {
        {AIProviderType::offlineOnly, "k", "u", "m", false},
        {AIProviderType::openAICompatible, "   ", "u", "m", false},
        {AIProviderType::openAICompatible, "k", "", "m", true}, // the address is not checked
        {AIProviderType::openAICompatible, "k", "u", " \n", false},
        {AIProviderType::gemini, "k", "u", "m", true},
        {AIProviderType::gemini, "", "u", "m", false},
        {AIProviderType::ollama, "", "u", "m", true},
        {AIProviderType::ollama, "k", "\u3000", "m", false},
        {AIProviderType::ollama, "", "u", "", false},
    };
    for (const auto& c : cases) {
        AppSettings s;
        s.aiProvider = c.provider;
        s.apiKey = c.key;
        s.apiBaseURL = c.base;
        s.modelName = c.model;
        EXPECT_EQ(s.isAIConfigured(), c.configured) << rawValue(c.provider) << " key='" << c.key << "'";
    }
}

TEST(AIModelPresetTest, SixRowsInOrderWithTheirAddresses)
{
    const auto& all = AIModelPreset::all();
    const char* ids[] = {"openai-4o-mini", "deepseek-chat", "qwen-vl", "gemini-flash", "ollama-qwen", "ollama-vision"};
    const char* suffixes[] = {"/v1", "/v1", "/compatible-mode/v1", "/v1beta", ":11434/v1", ":11434/v1"};
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].id, ids[i]);
        const std::string_view url = all[i].baseURL;
        EXPECT_TRUE(url.ends_with(suffixes[i])) << url;
        // Only the ollama rows may use plain http, and only to the loopback address.
        EXPECT_TRUE(url.starts_with(all[i].provider == AIProviderType::ollama ? "http://127.0.0.1:" : "https://"));
        EXPECT_FALSE(url.ends_with("/"));
    }
    EXPECT_EQ(all[3].provider, AIProviderType::gemini);
    EXPECT_EQ(all[2].model, "qwen-vl-max");
    EXPECT_EQ(all[5].name, "Ollama 本地 LLaVA / Llama3.2-Vision（支持看图）");
}

TEST(AIModelPresetTest, ApplyingKeepsTheKeyAndOtherSettings)
{
    AppSettings s;
    s.apiKey = "sk-kept";
    s.defaultReminderHour = 7;
    AIModelPreset::all()[4].applyTo(s); // ollama-qwen
    EXPECT_EQ(s.aiProvider, AIProviderType::ollama);
    EXPECT_EQ(s.apiBaseURL, "http://127.0.0.1:11434/v1");
    EXPECT_EQ(s.modelName, "qwen2.5:7b");
    // The default is true, so false here proves that the preset wrote the field.
    EXPECT_FALSE(s.modelSupportsVision);
    EXPECT_EQ(s.apiKey, "sk-kept");
    EXPECT_EQ(s.defaultReminderHour, 7);
    EXPECT_EQ(displayName(AIProviderType::offlineOnly), "纯本地离线（本地 OCR + 智能规则）");
    EXPECT_EQ(shortName(AIProviderType::ollama), "Ollama 本地");
    EXPECT_EQ(fromRaw<AIProviderType>(std::string_view("openai")), AIProviderType::openAICompatible);
}

} // namespace
} // namespace tavrix
