/*
 * Checks which activation tokens are accepted and how a launch takes its token from the
 * environment. The tests set or clear XDG_ACTIVATION_TOKEN themselves, since it is shared by the
 * whole process.
 */
#include <QtGlobal>

#include <gtest/gtest.h>

#include "platform/WaylandActivation.h"

namespace tavrix {
namespace {

TEST(WaylandActivation, OnlyShortPrintableTokensAreUsed)
{
    // The two long tokens mark the limit: 256 characters pass and 257 do not. Empty text, spaces,
    // line breaks and characters beyond ASCII are refused.
    const struct
    {
        QString token;
        bool usable;
    } cases[] = {
        {QStringLiteral("a1b2-c3_d4"), true},
        {QStringLiteral("sway/1234/0"), true},
        {QString(256, QLatin1Char('x')), true},
        {QString(), false},
        {QString(257, QLatin1Char('x')), false},
        {QStringLiteral("two words"), false},
        {QStringLiteral("line\nbreak"), false},
        {QStringLiteral("令牌"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isUsableActivationToken(c.token), c.usable) << c.token.toStdString();
    }
}

// Without a Wayland platform (no application here) only the launcher's token is handed over, and
// it is taken out of the environment so that nothing uses it twice.
TEST(WaylandActivation, ALaunchHandsOverItsLaunchersTokenOnce)
{
    qputenv("XDG_ACTIVATION_TOKEN", "from-the-launcher");
    EXPECT_EQ(launchActivationToken(QStringLiteral("app.tavrix.Tavrix")), QStringLiteral("from-the-launcher"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
    EXPECT_EQ(launchActivationToken(QStringLiteral("app.tavrix.Tavrix")), QString());

    // The spaces make this token unusable, yet the variable must still be cleared.
    qputenv("XDG_ACTIVATION_TOKEN", "not a token");
    EXPECT_EQ(launchActivationToken(QStringLiteral("app.tavrix.Tavrix")), QString());
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
}

TEST(WaylandActivation, OffWaylandNoTokenIsTaken)
{
    qunsetenv("XDG_ACTIVATION_TOKEN");
    // The token is well formed, so the refusal comes from the platform, not from the token check.
    EXPECT_FALSE(useActivationToken(QStringLiteral("a1b2")));
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
}

} // namespace
} // namespace tavrix
