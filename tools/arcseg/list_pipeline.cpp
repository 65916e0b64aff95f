#include "tools/arcseg/list_pipeline.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arcseg/description_file.h"
#include "arcseg/segmenter.h"

namespace arcseg_tool {

namespace {

using arcseg::pixel_list;

// A batch holds consecutive lists up to about this many pixels (or this many
// lists): enough work to make handing it to a thread cheap, small enough to keep
// the threads busy on files of few lists.
constexpr std::size_t batch_pixels = 16384;
constexpr std::size_t batch_lists = 256;

// One list: its pixels, then what describing it gives.
struct list_job {
  pixel_list list;
  std::string progress;     // its progress lines
  std::string description;  // its lines of the description file
};

struct batch {
  std::vector<list_job> jobs;  // jobs[0..count - 1] are in use; the rest keep their capacity
  std::size_t count = 0;
  std::size_t pixels = 0;
  bool read_failed = false;  // reading stopped after these lists
  arcseg::pixel_file_problem problem;
  bool done = false;
  std::exception_ptr error;  // what describing threw, if anything
};

// Describes the lists of a batch.
void describe_batch(arcseg::segmenter& segmenter, std::vector<arcseg::record>& records, batch& b) {
  for (std::size_t k = 0; k < b.count; ++k) {
    list_job& job = b.jobs[k];
    segmenter.describe(job.list.pixels, records);
    job.progress.clear();
    job.progress.append("list: ").append(std::to_string(job.list.number)).append(" ");
    if (job.list.closing_pixel_removed) job.progress.append("removing duplicating end pixel\n");
    job.progress.append("pixels: ").append(std::to_string(job.list.pixels.size())).append("\n");
    for (int i = 0; i < segmenter.parents_kept(); ++i) job.progress.append("JUST REPLACED LOWER LEVEL ARCS\n");
    job.description.clear();
    arcseg::append_description_list(job.description, job.list.number, records);
  }
}

// Fills a batch with the next lists. False once reading has ended (the last list
// read, or a problem).
bool fill_batch(arcseg::pixel_reader& reader, batch& b) {
  b.count = 0;
  b.pixels = 0;
  b.read_failed = false;
  b.done = false;
  b.error = nullptr;
  while (b.pixels < batch_pixels && b.count < batch_lists) {
    if (b.count == b.jobs.size()) b.jobs.emplace_back();
    list_job& job = b.jobs[b.count];
    if (!reader.read_list(job.list)) {
      b.read_failed = true;
      b.problem = reader.problem();
      return false;
    }
    ++b.count;
    b.pixels += job.list.pixels.size();
    if (job.list.last) return false;
  }
  return true;
}

// Writes a described batch: per list its progress lines, then its description,
// then the check of the description file's stream. False if that check fails.
bool write_batch(const batch& b, std::FILE* out, std::FILE* progress) {
  if (b.error) std::rethrow_exception(b.error);
  for (std::size_t k = 0; k < b.count; ++k) {
    const list_job& job = b.jobs[k];
    if (progress != nullptr) std::fwrite(job.progress.data(), 1, job.progress.size(), progress);
    std::fwrite(job.description.data(), 1, job.description.size(), out);
    if (std::ferror(out)) return false;
  }
  return true;
}

// The end of a run whose lists have all been written.
pipeline_outcome finish(const batch& last, std::FILE* out, std::FILE* progress) {
  pipeline_outcome outcome;
  if (last.read_failed) {
    // The open progress line of a list cut short is ended.
    if (progress != nullptr && last.problem.in_list) {
      std::fprintf(progress, "list: %d \n", last.problem.list_number);
    }
    outcome.kind = pipeline_outcome::read_failed;
    outcome.problem = last.problem;
    return outcome;
  }
  std::string end;
  arcseg::append_description_end(end);
  std::fwrite(end.data(), 1, end.size(), out);
  return outcome;
}

pipeline_outcome describe_on_this_thread(arcseg::pixel_reader& reader, std::FILE* out, std::FILE* progress) {
  arcseg::segmenter segmenter;
  std::vector<arcseg::record> records;
  batch b;
  for (;;) {
    const bool more = fill_batch(reader, b);
    describe_batch(segmenter, records, b);
    if (!write_batch(b, out, progress)) return {pipeline_outcome::write_failed, {}};
    if (!more) return finish(b, out, progress);
  }
}

// The threads take batches in the order they were read; the calling thread reads
// them, and writes each one once it and every batch before it are described.
class thread_pool_run {
 public:
  thread_pool_run(int threads, std::size_t max_pixels_ahead)
      : max_pixels_ahead_(max_pixels_ahead), max_batches_ahead_(4 * static_cast<std::size_t>(threads)) {
    for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
  }

  ~thread_pool_run() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  pipeline_outcome run(arcseg::pixel_reader& reader, std::FILE* out, std::FILE* progress) {
    bool more = true;
    while (more) {
      std::unique_ptr<batch> b = spare_batch();
      more = fill_batch(reader, *b);
      submit(std::move(b));
      // Write what is ready; wait while the reader is too far ahead.
      for (;;) {
        std::unique_ptr<batch> head = take_head(/*wait=*/more && too_far_ahead());
        if (!head) break;
        const bool last = !more && window_empty();
        if (!write_batch(*head, out, progress)) return {pipeline_outcome::write_failed, {}};
        if (last) return finish(*head, out, progress);
        recycle(std::move(head));
      }
    }
    for (;;) {
      std::unique_ptr<batch> head = take_head(/*wait=*/true);
      const bool last = window_empty();
      if (!write_batch(*head, out, progress)) return {pipeline_outcome::write_failed, {}};
      if (last) return finish(*head, out, progress);
      recycle(std::move(head));
    }
  }

 private:
  void work() {
    arcseg::segmenter segmenter;
    std::vector<arcseg::record> records;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      batch* b = queue_.front();
      queue_.pop_front();
      lock.unlock();
      try {
        describe_batch(segmenter, records, *b);
      } catch (...) {
        b->error = std::current_exception();
      }
      lock.lock();
      b->done = true;
      batch_done_.notify_all();
    }
  }

  std::unique_ptr<batch> spare_batch() {
    if (spares_.empty()) return std::make_unique<batch>();
    std::unique_ptr<batch> b = std::move(spares_.back());
    spares_.pop_back();
    return b;
  }

  void recycle(std::unique_ptr<batch> b) { spares_.push_back(std::move(b)); }

  void submit(std::unique_ptr<batch> b) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pixels_ahead_ += b->pixels;
      queue_.push_back(b.get());
      window_.push_back(std::move(b));
    }
    work_ready_.notify_one();
  }

  bool too_far_ahead() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pixels_ahead_ >= max_pixels_ahead_ || window_.size() >= max_batches_ahead_;
  }

  bool window_empty() {
    std::lock_guard<std::mutex> lock(mutex_);
    return window_.empty();
  }

  // The oldest batch once described: waiting for it, or null if it is not ready.
  std::unique_ptr<batch> take_head(bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (window_.empty()) return nullptr;
    if (wait) {
      batch_done_.wait(lock, [this] { return window_.front()->done; });
    } else if (!window_.front()->done) {
      return nullptr;
    }
    std::unique_ptr<batch> head = std::move(window_.front());
    window_.pop_front();
    pixels_ahead_ -= head->pixels;
    return head;
  }

  const std::size_t max_pixels_ahead_;
  const std::size_t max_batches_ahead_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable batch_done_;
  std::deque<batch*> queue_;                   // read, not yet taken by a thread
  std::deque<std::unique_ptr<batch>> window_;  // read, not yet written, in list order
  std::vector<std::unique_ptr<batch>> spares_;
  std::size_t pixels_ahead_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

pipeline_outcome describe_lists(arcseg::pixel_reader& reader, std::FILE* out, std::FILE* progress, int jobs) {
  if (jobs <= 1) return describe_on_this_thread(reader, out, progress);
  // Four batches a thread may wait, so that no thread runs dry while the oldest
  // batch is still being described.
  thread_pool_run pool(jobs, static_cast<std::size_t>(jobs) * 4 * batch_pixels);
  return pool.run(reader, out, progress);
}

}  // namespace arcseg_tool
