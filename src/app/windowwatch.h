#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include "formcore.h"
#include "topicsubscriber.h"
#include "watchfeed.h"

// The window on a bench's feed: the subscriber's messages reach the window's thread a burst
// at a time, and each is taken there as a handler runs. Stopped before the window goes.
class WindowWatch {
  public:
    // `post` has a call run on the window's thread soon; it is called from the network thread.
    using Post = std::function<void(std::function<void()>)>;

    WindowWatch(FormCore& form, Post post);
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // Gives the window the bench to watch and subscribes to its feed; false after one line
    // on `err`, with `status` 2 for an option's fault, 1 for anything else.
    bool start(const WatchConfig& config, std::ostream& err, int& status);
    // Ends the subscription and says on `err` how many messages were ignored, if any.
    void stop();

  private:
    void deliver();

    FormCore& m_form;
    Post m_post;
    WatchFeed m_feed;
    std::unique_ptr<TopicSubscriber> m_subscriber;
};
