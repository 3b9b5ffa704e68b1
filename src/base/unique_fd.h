#ifndef TANDOR_BASE_UNIQUE_FD_H_
#define TANDOR_BASE_UNIQUE_FD_H_

namespace tandor {

// The one owner of a file descriptor: closes it when it goes out of scope or
// is replaced, so that no path out of a function leaks it. Move-only; a
// moved-from owner holds nothing. A negative number means "nothing held", so
// the result of a failed open() can be taken as is.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  explicit operator bool() const { return is_open(); }

  // Gives the descriptor up without closing it: the caller owns it now.
  int release();
  // Closes the descriptor held (its result unlooked at) and takes `fd`.
  void reset(int fd = -1);
  // Closes now and reports how: 0, or the errno of close(2), where a write
  // error of some file systems first shows. Holds nothing afterwards either
  // way; closing when nothing is held gives 0.
  int Close();

 private:
  int fd_ = -1;
};

}  // namespace tandor

#endif  // TANDOR_BASE_UNIQUE_FD_H_
