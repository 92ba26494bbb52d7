/*
 * Reads the API key from the credential store at most once and shares it between workers and the
 * reminder store. withKey() and load() both lead to readIfUnknown(), which keeps the key under
 * m_mutex and posts the result to the GUI thread for the store. follow() goes the other way and
 * takes over a key the store already knows.
 */
#include "app/state/ApiKeyOnDemand.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include "core/credentials/CredentialStore.h"
#include "core/store/ReminderStore.h"

namespace tavrix {

std::shared_ptr<ApiKeyOnDemand> ApiKeyOnDemand::create(ReminderStore& store, QObject* context)
{
    auto keys = std::make_shared<ApiKeyOnDemand>(store, context);
    keys->follow();
    return keys;
}

ApiKeyOnDemand::ApiKeyOnDemand(ReminderStore& store, QObject* context)
    : m_store(store)
    , m_credentials(store.credentials())
    , m_context(context)
{}

void ApiKeyOnDemand::follow()
{
    if (!m_store.apiKeyKnown()) {
        return; // a read here may be on its way to the store: not forgotten meanwhile
    }
    std::lock_guard lock(m_mutex);
    m_known = true;
    m_key = m_store.settings().apiKey;
}

void ApiKeyOnDemand::load()
{
    if (m_loading || m_store.apiKeyKnown()) {
        return;
    }
    m_loading = true;
    QThreadPool::globalInstance()->start([self = shared_from_this()] { (void)self->readIfUnknown(); });
}

AppSettings ApiKeyOnDemand::withKey(AppSettings settings)
{
    if (settings.aiProvider == AIProviderType::offlineOnly || !settings.apiKey.empty()) {
        return settings;
    }
    settings.apiKey = readIfUnknown();
    return settings;
}

std::string ApiKeyOnDemand::readIfUnknown()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_known) {
            return m_key;
        }
    }
    // Held for the whole slow read, while m_mutex is free, so follow() on the GUI thread does not
    // wait for the keyring. The order is m_reading, then m_mutex.
    std::lock_guard reading(m_reading);
    {
        std::lock_guard lock(m_mutex);
        if (m_known) {
            return m_key; // read by the caller before
        }
    }
    auto read = m_credentials.readApiKey();
    std::string key;
    {
        std::lock_guard lock(m_mutex);
        // follow() may have set a key during the read; that one is kept and returned.
        if (!m_known) {
            m_known = true;
            // A failed read and an absent key both become an empty string that counts as known, so
            // no second read follows.
            m_key = read ? read->value_or(std::string()) : std::string();
        }
        key = m_key;
    }
    // To the store, on the GUI thread (which ignores it when a key was typed meanwhile).
    QMetaObject::invokeMethod(
        qApp,
        [self = shared_from_this(), read = std::move(read)] {
            self->m_loading = false;
            if (self->m_context) {
                self->m_store.applyApiKey(read);
            }
        },
        Qt::QueuedConnection);
    return key;
}

} // namespace tavrix
