#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <QObject>
#include <QPointer>

#include "core/model/AppSettings.h"

namespace tavrix {

class CredentialStore;
class ReminderStore;

// The API key, read from the credential store only when a model engine needs it and never on the
// GUI thread: by an extraction or a connection test in its own worker (withKey), or on the pool
// when the settings show the key field (load). A start (in the background at login, or offline)
// reads nothing: the keyring may be started on demand or ask to be unlocked. What is read is handed
// to the store (made with apiKeyOnDemand) on the GUI thread. Shared with the workers; thread safe.
class ApiKeyOnDemand final : public std::enable_shared_from_this<ApiKeyOnDemand>
{
  public:
    // What is read reaches `store` only while `context` (a GUI-thread object) exists.
    static std::shared_ptr<ApiKeyOnDemand> create(ReminderStore& store, QObject* context);

    // GUI thread: takes over what the store knows (call when its settings change).
    void follow();
    // GUI thread: reads the key on the pool, unless it is known or being read.
    void load();
    // Off the GUI thread: `settings` with the key when its engine is a model's and the key is not
    // in them: the one the store has, or the one read now (once: a second caller waits for that
    // read).
    AppSettings withKey(AppSettings settings);

    ApiKeyOnDemand(ReminderStore& store, QObject* context);

  private:
    // The key as known here after a read if it was not known yet.
    std::string readIfUnknown();

    ReminderStore& m_store;
    CredentialStore& m_credentials;
    QPointer<QObject> m_context; // read on the GUI thread only
    std::mutex m_mutex;          // guards m_known and m_key
    bool m_known = false;
    std::string m_key;
    std::mutex m_reading;   // one read at a time
    bool m_loading = false; // GUI thread only
};

} // namespace tavrix
