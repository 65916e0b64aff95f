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

// On one thread a batch holds consecutive lists up to about this many pixels
// (or this many lists). On many, a batch is the text of consecutive lists up to
// about this many bytes (some 5000 pixels): enough work to make handing it to a
// thread cheap, small enough to keep the threads busy on files of few lists.
constexpr std::size_t batch_pixels = 4096;
constexpr std::size_t batch_lists = 64;
constexpr std::size_t split_batch_bytes = 49152;
constexpr std::size_t split_batch_lists = 1024;
// A batch's text longer than this (a long list's) is given back as soon as its
// last list is read, before that list is described.
constexpr std::size_t long_text_bytes = std::size_t{1} << 20;

// A batch of consecutive lists, and what describing them gives: each list's
// progress lines and description lines, one after the other in two buffers.
struct batch {
  arcseg::pixel_list_texts texts;  // the lists unparsed, when read by splitting
  std::size_t text_bytes = 0;      // their length, counted against the reading ahead
  std::string progress;
  std::string description;
  std::string records;                       // rows of the records file, if asked for
  std::vector<std::size_t> progress_end;     // where list k's progress lines end
  std::vector<std::size_t> description_end;  // where list k's description lines end
  std::vector<std::size_t> records_end;      // where list k's rows end
  std::size_t count = 0;     // lists described
  bool read_failed = false;  // reading stopped after these lists, with this problem
  arcseg::pixel_file_problem problem;
  bool saw_last = false;     // its last list is the file's last
  bool done = false;
  std::exception_ptr error;  // what describing threw, if anything
};

void clear_batch(batch& b) {
  b.progress.clear();
  b.description.clear();
  b.records.clear();
  b.progress_end.clear();
  b.description_end.clear();
  b.records_end.clear();
  b.count = 0;
  b.read_failed = false;
  b.saw_last = false;
  b.done = false;
  b.error = nullptr;
}

// What one thread describes with: its segmenter, and the list and records it
// reuses list after list.
struct describer {
  // Threads of the allowance describe the halves of a long list side by side.
  // Without a stream for them (with_progress false) no progress lines are formed.
  describer(const pipeline_options& options, bool with_progress, arcseg::thread_allowance* allowance = nullptr)
      : segmenter(arcseg::segmenter_options{options.forms, options.strict, 1, allowance}),
        forms(options.forms),
        with_records(options.records != nullptr),
        with_progress(with_progress) {}
  arcseg::segmenter segmenter;
  arcseg::kernels forms;
  bool with_records;
  bool with_progress;
  pixel_list list;
  std::vector<arcseg::record> records;
};

// "%.9g": a single float to its last bit.
void append_exact(std::string& out, float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  out.append(text);
}

// The rows of a list's records: list number, record number (from 1 in the list),
// kind, first and last pixel (from 1), the description line's fields, then the
// centre before rounding, the arc's end parameters, its length and the scaled
// deviation.
void append_record_rows(std::string& out, int list_number, const std::vector<arcseg::record>& records) {
  int number = 0;
  for (const arcseg::record& r : records) {
    out.append(std::to_string(list_number)).append(",").append(std::to_string(++number)).append(",");
    out.append(r.kind == arcseg::record_kind::ellipse ? "ellipse" : "line");
    for (const int field : {r.first_index + 1, r.last_index + 1}) out.append(",").append(std::to_string(field));
    out.append(",");
    append_exact(out, r.significance);
    for (const int field : {r.centre_x, r.centre_y, r.first_x, r.first_y, r.last_x, r.last_y}) {
      out.append(",").append(std::to_string(field));
    }
    for (const float field : {r.major_axis, r.minor_axis, r.rotation}) {
      out.append(",");
      append_exact(out, field);
    }
    out.append(",").append(std::to_string(static_cast<int>(r.direction)));
    for (const float field : {r.exact_centre_x, r.exact_centre_y, r.arc_begin, r.arc_end, r.arc_length, r.deviation}) {
      out.append(",");
      append_exact(out, field);
    }
    out.append("\n");
  }
}

// Reads the next list of reader and describes it into the batch. False when
// reading stops: the list was the last (saw_last), or it could not be read
// (read_failed). With give_back_text the batch's text is given back once the list is read.
bool read_and_describe_list(arcseg::pixel_reader& reader, describer& d, batch& b, bool give_back_text = false) {
  if (!reader.read_list(d.list)) {
    b.read_failed = true;
    b.problem = reader.problem();
    return false;
  }
  if (give_back_text) std::string().swap(b.texts.text);
  d.segmenter.describe(d.list.pixels, d.records);
  std::string& progress = b.progress;
  if (d.with_progress) {
    progress.append("list: ").append(std::to_string(d.list.number)).append(" ");
    if (d.list.closing_pixel_removed) progress.append("removing duplicating end pixel\n");
    progress.append("pixels: ").append(std::to_string(d.list.pixels.size())).append("\n");
    for (int i = 0; i < d.segmenter.parents_kept(); ++i) progress.append("JUST REPLACED LOWER LEVEL ARCS\n");
  }
  arcseg::append_description_list(b.description, d.list.number, d.records);
  if (d.with_records) append_record_rows(b.records, d.list.number, d.records);
  b.progress_end.push_back(progress.size());
  b.description_end.push_back(b.description.size());
  b.records_end.push_back(b.records.size());
  ++b.count;
  if (d.list.last) {
    b.saw_last = true;
    return false;
  }
  return true;
}

// Reads the lists of a batch split off unparsed, and describes them.
void read_and_describe(describer& d, batch& b) {
  arcseg::pixel_reader reader(b.texts, d.forms);
  for (std::size_t k = 0; k < b.texts.lists; ++k) {
    // The text of a long list is not held while the list is described.
    const bool last = k + 1 == b.texts.lists;
    if (!read_and_describe_list(reader, d, b, last && b.texts.text.size() > long_text_bytes)) return;
  }
}

// Writes a described batch: per list its progress lines, then its description
// and its rows, then the check of the two files' streams. On a failed check,
// the outcome of the failure; otherwise complete.
pipeline_outcome::kind_t write_batch(const batch& b, std::FILE* out, std::FILE* progress, std::FILE* records) {
  if (b.error) std::rethrow_exception(b.error);
  std::size_t progress_from = 0;
  std::size_t description_from = 0;
  std::size_t records_from = 0;
  for (std::size_t k = 0; k < b.count; ++k) {
    if (progress != nullptr) {
      std::fwrite(b.progress.data() + progress_from, 1, b.progress_end[k] - progress_from, progress);
    }
    std::fwrite(b.description.data() + description_from, 1, b.description_end[k] - description_from, out);
    progress_from = b.progress_end[k];
    description_from = b.description_end[k];
    if (std::ferror(out)) return pipeline_outcome::write_failed;
    if (records != nullptr) {
      std::fwrite(b.records.data() + records_from, 1, b.records_end[k] - records_from, records);
      records_from = b.records_end[k];
      if (std::ferror(records)) return pipeline_outcome::records_write_failed;
    }
  }
  return pipeline_outcome::complete;
}

// The end of a run whose lists have all been written: "endf:" after the last
// list, or the problem that stopped reading.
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

pipeline_outcome describe_on_this_thread(arcseg::pixel_reader& reader, std::FILE* out, std::FILE* progress,
                                         const pipeline_options& options) {
  describer d(options, progress != nullptr);
  batch b;
  for (;;) {
    clear_batch(b);
    std::size_t pixels = 0;
    while (pixels < batch_pixels && b.count < batch_lists && read_and_describe_list(reader, d, b)) {
      pixels += d.list.pixels.size();
    }
    const pipeline_outcome::kind_t written = write_batch(b, out, progress, options.records);
    if (written != pipeline_outcome::complete) return {written, {}};
    if (b.read_failed || b.saw_last) return finish(b, out, progress);
  }
}

// Three kinds of thread: the calling thread splits the file into batches of
// lists without reading their numbers, a pool of threads reads and describes
// the batches (each batch on one thread, batches in the order they were split
// off), and a writer thread writes each batch once it and every batch before it
// are described. Splitting stops once it is a bounded number of bytes (or of
// batches) ahead of the writer, or once writing has ended.
class thread_pool_run {
 public:
  // progress_lines: whether the lists' progress lines are formed (and written).
  thread_pool_run(const pipeline_options& options, bool progress_lines, std::size_t max_bytes_ahead)
      : options_(options),
        progress_lines_(progress_lines),
        max_bytes_ahead_(max_bytes_ahead),
        max_batches_ahead_(4 * static_cast<std::size_t>(options.jobs)) {
    const int threads = options.jobs;
    try {
      for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { describe_batches(); });
    } catch (...) {
      stop_workers();
      throw;
    }
  }

  ~thread_pool_run() { stop_workers(); }

  pipeline_outcome run(arcseg::pixel_reader& reader, std::FILE* out, std::FILE* progress) {
    std::thread writer([this, out, progress] { write_batches(out, progress); });
    try {
      split_batches(reader);
    } catch (...) {
      // Splitting failed in a way the file format does not describe (memory ran
      // out): the writer is stopped, and the failure goes on to the caller.
      {
        std::lock_guard<std::mutex> lock(mutex_);
        abandon_writing_ = true;
      }
      batch_done_.notify_all();
      writer.join();
      throw;
    }
    writer.join();
    if (writer_error_) std::rethrow_exception(writer_error_);
    return outcome_;
  }

 private:
  void stop_workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

  void split_batches(arcseg::pixel_reader& reader) {
    for (;;) {
      std::unique_ptr<batch> b;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        room_ahead_.wait(lock, [this] { return writing_ended_ || !too_far_ahead(); });
        if (writing_ended_) return;
        if (!spares_.empty()) {
          b = std::move(spares_.back());
          spares_.pop_back();
        }
      }
      if (!b) b = std::make_unique<batch>();
      clear_batch(*b);
      const bool split = reader.split_lists(b->texts, split_batch_bytes, split_batch_lists);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!split) {
          // Every list has been split off; the batch of the last one, or of the
          // one that stops reading, ends the writing.
          splitting_ended_ = true;
          batch_done_.notify_all();
          return;
        }
        b->text_bytes = b->texts.text.size();
        bytes_ahead_ += b->text_bytes;
        queue_.push_back(b.get());
        window_.push_back(std::move(b));
      }
      work_ready_.notify_one();
      batch_done_.notify_all();
    }
  }

  void describe_batches() {
    describer d(options_, progress_lines_, &idle_);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // A thread waiting for work is spare: a long list on another thread may
      // use its core.
      idle_.give();
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      idle_.take_back();
      if (stopping_) return;
      batch* b = queue_.front();
      queue_.pop_front();
      lock.unlock();
      try {
        read_and_describe(d, *b);
      } catch (...) {
        b->error = std::current_exception();
      }
      lock.lock();
      b->done = true;
      batch_done_.notify_all();
    }
  }

  void write_batches(std::FILE* out, std::FILE* progress) {
    try {
      for (;;) {
        std::unique_ptr<batch> head;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          batch_done_.wait(lock, [this] {
            return abandon_writing_ || (!window_.empty() && window_.front()->done) ||
                   (window_.empty() && splitting_ended_);
          });
          if (abandon_writing_) return;
          if (window_.empty()) {
            // Not reached: the splitter ends with a list that reading stops at.
            batch none;
            none.read_failed = true;
            end_writing(finish(none, out, progress));
            return;
          }
          head = std::move(window_.front());
          window_.pop_front();
          bytes_ahead_ -= head->text_bytes;
        }
        room_ahead_.notify_one();
        const pipeline_outcome::kind_t written = write_batch(*head, out, progress, options_.records);
        if (written != pipeline_outcome::complete) {
          end_writing({written, {}});
          return;
        }
        if (head->read_failed || head->saw_last) {
          end_writing(finish(*head, out, progress));
          return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        spares_.push_back(std::move(head));
      }
    } catch (...) {
      writer_error_ = std::current_exception();
      end_writing({});
    }
  }

  void end_writing(pipeline_outcome outcome) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      outcome_ = std::move(outcome);
      writing_ended_ = true;
    }
    room_ahead_.notify_all();
  }

  // Called with the mutex held.
  bool too_far_ahead() const {
    return bytes_ahead_ >= max_bytes_ahead_ || window_.size() >= max_batches_ahead_;
  }

  const pipeline_options options_;
  const bool progress_lines_;
  const std::size_t max_bytes_ahead_;
  const std::size_t max_batches_ahead_;
  std::mutex mutex_;
  arcseg::thread_allowance idle_;  // the threads waiting for work
  std::condition_variable work_ready_;  // a batch to describe, or stopping
  std::condition_variable batch_done_;  // a batch described or split off, or splitting ended
  std::condition_variable room_ahead_;  // a batch written, or writing ended
  std::deque<batch*> queue_;                   // split off, not yet taken by a thread
  std::deque<std::unique_ptr<batch>> window_;  // split off, not yet written, in list order
  std::vector<std::unique_ptr<batch>> spares_;
  std::size_t bytes_ahead_ = 0;
  bool stopping_ = false;
  bool splitting_ended_ = false;
  bool writing_ended_ = false;
  bool abandon_writing_ = false;
  pipeline_outcome outcome_;
  std::exception_ptr writer_error_;
  std::vector<std::thread> workers_;
};

}  // namespace

const char* records_header() {
  return "list,record,kind,first,last,significance,centre_x,centre_y,first_x,first_y,last_x,last_y,"
         "major,minor,rotation,direction,exact_x,exact_y,t_start,t_end,arc_length,deviation\n";
}

pipeline_outcome describe_lists(arcseg::pixel_reader& reader, std::FILE* out, std::FILE* progress,
                                const pipeline_options& options) {
  if (options.jobs <= 1) return describe_on_this_thread(reader, out, progress, options);
  // Four batches a thread may wait, so that no thread runs dry while the oldest
  // batch is still being described.
  thread_pool_run pool(options, progress != nullptr, static_cast<std::size_t>(options.jobs) * 4 * split_batch_bytes);
  return pool.run(reader, out, progress);
}

}  // namespace arcseg_tool
