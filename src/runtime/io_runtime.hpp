// The process's asynchronous runtime: one io_context on its own named thread
// for the network and the tasks, and a small pool for blocking desktop calls
// so they never hold up the io thread.
//
// Thread-safety: every member may be called from any thread, shutdown() not
// from the runtime's own threads. shutdown() (or destruction) stops both,
// joins their threads and destroys the tasks not finished by then, which are
// never resumed: those queued and those suspended in a wait on a clock, a
// OneShot or a BoundedQueue alike. Whatever they refer to must outlive
// shutdown(), not more. Work posted afterwards is dropped unrun.
#pragma once

#include <functional>
#include <thread>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

namespace qv::runtime {

class IoRuntime {
 public:
  explicit IoRuntime(std::size_t blocking_threads = 4);
  ~IoRuntime();
  IoRuntime(const IoRuntime&) = delete;
  IoRuntime& operator=(const IoRuntime&) = delete;

  boost::asio::any_io_executor executor() { return io_.get_executor(); }
  // Runs `work` on the blocking pool without waiting for it. An exception
  // that escapes `work` is logged, never lets the pool's thread end.
  void run_blocking(std::function<void()> work);
  // Stops accepting work and joins the threads; idempotent.
  void shutdown();

 private:
  // The io_context's own shutdown step, which destroys what is still queued
  // or waiting (its destructor would do it too, but later).
  class Context : public boost::asio::io_context {
   public:
    void destroy_pending() { shutdown(); }
  };

  Context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::thread_pool blocking_;
  std::thread thread_;
};

}  // namespace qv::runtime
