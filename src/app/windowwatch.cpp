/*
 * The feed's callback has deliver() posted to the window's thread, where the waiting items are
 * taken and handed to the form one by one. A posted call holds a bare pointer to this object,
 * which must outlive it.
 */
#include "windowwatch.h"

#include <utility>

#include "watch.h"

WindowWatch::WindowWatch(FormCore& form, Post post)
    : m_form(form), m_post(std::move(post)), m_feed([this] { m_post([this] { deliver(); }); }) {}

// Silent: what the watching ignored is said by stop(), while `err` is sure to be there.
WindowWatch::~WindowWatch() {
    if (m_subscriber) {
        m_subscriber->stop();
    }
}

bool WindowWatch::start(const WatchConfig& config, std::ostream& err, int& status) {
    const MqttUrl& url = config.broker.url;
    // The form gets its watch before the subscription starts, so the first message finds it in
    // place.
    m_form.watchBench(std::make_unique<Watch>(watchPlace(url.prefix, url.host), err));
    m_subscriber = launchTopicSubscriber(config.broker, feedTopics(url.prefix), "qm74 --watch", err,
                                         m_feed, status);
    return m_subscriber != nullptr;
}

void WindowWatch::stop() {
    if (m_subscriber) {
        m_subscriber->stop();
        m_subscriber.reset();
        m_form.watchEnded();
    }
}

void WindowWatch::deliver() {
    for (const WatchFeed::Item& item : m_feed.take()) {
        // The item is captured by reference, so dispatchCall must run the call before the loop
        // ends.
        m_form.dispatchCall([this, &item] {
            if (item.link) {
                m_form.watchLink(item.up);
            } else {
                m_form.watchMessage(item.topic, item.payload, item.retained);
            }
        });
    }
}
