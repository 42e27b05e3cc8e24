// The Linux counterpart of a job object with kill-on-close, an active-process limit and a
// per-process memory limit: process group, rlimits and a seccomp filter, set up in the child
// between clone and exec.
#include "platform/posix/sandbox_posix.h"
#include "platform/posix/unique_fd.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/close_range.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "platform/proc.h"
#include "platform/posix/unique_fd.h"

namespace plat::sandbox {
namespace {

#if defined(__x86_64__)
constexpr uint32_t own_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t own_arch = AUDIT_ARCH_AARCH64;
#else
#error "seccomp filter: unsupported architecture"
#endif

constexpr uint32_t ret_allow = SECCOMP_RET_ALLOW;
constexpr uint32_t ret_kill = SECCOMP_RET_KILL_PROCESS;
constexpr uint32_t ret_errno(int e) { return SECCOMP_RET_ERRNO | (uint32_t(e) & SECCOMP_RET_DATA); }

constexpr uint32_t off_nr = offsetof(seccomp_data, nr);
constexpr uint32_t off_arch = offsetof(seccomp_data, arch);
constexpr uint32_t off_args_low = offsetof(seccomp_data, args);  // little-endian low half

// Namespace flags: a new namespace could hide a process from our group kill.
constexpr uint32_t clone_new_namespaces = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS |
                                          CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;

// A small assembler for classic BPF with forward labels, so that argument checks read as
// conditions instead of hand-counted jump offsets.
struct builder {
  filter& f;
  struct fixup {
    size_t at;
    int on_true, on_false;  // label ids; -1: the next instruction
  };
  std::vector<long> labels;  // position of each label, -1 until bound
  std::vector<fixup> fixups;

  int label() {
    labels.push_back(-1);
    return int(labels.size() - 1);
  }
  void bind(int l) { labels[size_t(l)] = long(f.code.size()); }
  uint32_t here() const { return uint32_t(f.code.size()); }
  void stmt(uint16_t code, uint32_t k) { f.code.push_back(BPF_STMT(code, k)); }
  void ret(uint32_t action) { stmt(BPF_RET | BPF_K, action); }
  void load_nr() { stmt(BPF_LD | BPF_W | BPF_ABS, off_nr); }
  // The low half of an argument: every argument checked here is an int or a flag word whose
  // bits of interest are low (the kernel reads pids and commands as 32-bit values).
  void load_arg(int n) { stmt(BPF_LD | BPF_W | BPF_ABS, off_args_low + uint32_t(8 * n)); }
  void jump(uint16_t op, uint32_t k, int on_true, int on_false) {
    fixups.push_back({f.code.size(), on_true, on_false});
    f.code.push_back(BPF_JUMP(BPF_JMP | op | BPF_K, k, 0, 0));
  }
  // Resolves the labels; false when a jump is out of reach (never for this filter's size).
  bool finish() {
    for (const fixup& x : fixups) {
      auto offset = [&](int l) -> long {
        return l < 0 ? 0 : labels[size_t(l)] - long(x.at) - 1;
      };
      long t = offset(x.on_true), e = offset(x.on_false);
      if (t < 0 || t > 255 || e < 0 || e > 255) return false;
      f.code[x.at].jt = uint8_t(t);
      f.code[x.at].jf = uint8_t(e);
    }
    return true;
  }

  // The blocks of the calls that have rules, each reached from a search over the call numbers
  // (so that the kernel's check of a call against the filter takes a few steps, not hundreds).
  std::vector<std::pair<uint32_t, size_t>> blocks;  // call number, first instruction

  // Opens the block of one call: what follows runs only for that call and must return. A call
  // given a second block keeps its first.
  void begin(long call) { blocks.emplace_back(uint32_t(call), f.code.size()); }
  // if (nr == call) return action;
  void refuse(long call, uint32_t action) {
    begin(call);
    ret(action);
  }

  enum class slot { none, own_pid, own_group };
  struct value {
    uint32_t v;
    slot kind;
  };
  // Jumps to on_match when argument n is one of values, else to on_other.
  void arg_in(int n, std::initializer_list<value> values, int on_match, int on_other) {
    load_arg(n);
    size_t left = values.size();
    for (const value& x : values) {
      if (x.kind == slot::own_pid) f.own_pid_slots.push_back(here());
      if (x.kind == slot::own_group) f.own_group_slots.push_back(here());
      jump(BPF_JEQ, x.v, on_match, --left == 0 ? on_other : -1);
    }
  }
  // if (nr == call) return (argument n is one of values) ? allow : otherwise;
  void allow_arg_in(long call, int n, std::initializer_list<value> values, uint32_t otherwise) {
    begin(call);
    const int yes = label(), other = label();
    arg_in(n, values, yes, other);
    bind(yes);
    ret(ret_allow);
    bind(other);
    ret(otherwise);
  }
  // if (nr == call) return (argument n is one of values) ? action : allow;
  void refuse_arg_in(long call, int n, std::initializer_list<value> values, uint32_t action) {
    begin(call);
    const int yes = label(), other = label();
    arg_in(n, values, yes, other);
    bind(yes);
    ret(action);
    bind(other);
    ret(ret_allow);
  }
  // if (nr == call) return (arg0 & bits) ? when_set : when_clear;
  void test_arg0_bits(long call, uint32_t bits, uint32_t when_set, uint32_t when_clear) {
    begin(call);
    const int set = label();
    load_arg(0);
    jump(BPF_JSET, bits, set, -1);
    ret(when_clear);
    bind(set);
    ret(when_set);
  }
};

constexpr uint32_t no = ret_errno(EPERM);
using s = builder::slot;

// Calls no learner's program and no compiler has a use for; each would let it reach beyond
// its own run (as root, most of them would work).
void refuse_administration(builder& b) {
  for (long call : {
#ifdef __NR_ptrace
           long(__NR_ptrace),  // inspect or steer other processes
#endif
           long(__NR_mount), long(__NR_umount2), long(__NR_pivot_root), long(__NR_chroot),
           long(__NR_unshare), long(__NR_setns),  // leave our view of the system
           long(__NR_bpf), long(__NR_perf_event_open), long(__NR_userfaultfd),
           long(__NR_io_uring_setup), long(__NR_io_uring_enter),
           long(__NR_io_uring_register),  // work done outside seccomp's sight
           long(__NR_reboot), long(__NR_kexec_load), long(__NR_kexec_file_load),
           long(__NR_init_module), long(__NR_finit_module), long(__NR_delete_module),
           long(__NR_swapon), long(__NR_swapoff), long(__NR_acct), long(__NR_quotactl),
#ifdef __NR_quotactl_fd
           long(__NR_quotactl_fd),
#endif
           long(__NR_settimeofday), long(__NR_clock_settime), long(__NR_clock_adjtime),
           long(__NR_adjtimex), long(__NR_sethostname), long(__NR_setdomainname),
           long(__NR_open_by_handle_at), long(__NR_name_to_handle_at), long(__NR_fanotify_init),
           long(__NR_keyctl), long(__NR_add_key), long(__NR_request_key), long(__NR_syslog),
           long(__NR_vhangup),
           // other processes' memory and descriptors
           long(__NR_process_vm_readv), long(__NR_process_vm_writev), long(__NR_kcmp),
           long(__NR_pidfd_getfd), long(__NR_process_madvise), long(__NR_migrate_pages),
           long(__NR_move_pages),
#ifdef __NR_process_mrelease
           long(__NR_process_mrelease),
#endif
           long(__NR_move_mount), long(__NR_fsopen), long(__NR_fsmount), long(__NR_fspick),
           long(__NR_fsconfig), long(__NR_open_tree), long(__NR_mount_setattr),
#ifdef __NR_iopl
           long(__NR_iopl), long(__NR_ioperm),
#endif
       })
    b.refuse(call, no);
}

// ioctl, both modes: what the C library asks of its standard handles (is it a terminal, its
// size, bytes waiting) and the close-on-exec and blocking flags. Every other request,
// terminal (typing into one, taking one), signal owner, inode flags, device, gets the answer
// of a handle that has no such request.
void run_mode_ioctls(builder& b) {
  b.allow_arg_in(__NR_ioctl, 1,
                 {{0x5401u /* TCGETS */, s::none}, {0x5413u /* TIOCGWINSZ */, s::none},
                  {0x541Bu /* FIONREAD */, s::none}, {0x5421u /* FIONBIO */, s::none},
                  {0x5450u /* FIONCLEX */, s::none}, {0x5451u /* FIOCLEX */, s::none}},
                 ret_errno(ENOTTY));
}

// Run mode is default-deny: these are the calls GCC-built C and C++ programs make (traced from
// the bank's references and kept wrong solutions and the judge's own test programs, see
// tools/trace_calls.py), plus the plain forms of the same work. Calls with a rule of their own
// (clone, kill, fcntl, ioctl, prctl, prlimit64, ...) are set in run_mode_rules and above; a
// call listed here and there keeps that rule. Anything else, including every call the kernel
// adds later, answers ENOSYS. Numbers this kernel's headers lack are simply absent.
void run_mode_allowed(builder& b) {
  auto allow = [&](std::initializer_list<long> calls) {
    for (long call : calls)
      if (call >= 0) b.refuse(call, ret_allow);
  };
#ifdef __NR_open
#define TAV_X86(n) long(n)
#else
#define TAV_X86(n) -1L
#endif
  // Start and end: the loader, the C library's set-up of the main thread, exit. execve is the
  // program's own start (made under the filter); a later exec replaces it within the same
  // limits and filter.
  allow({long(__NR_execve), long(__NR_execveat), long(__NR_brk), long(__NR_set_tid_address),
         long(__NR_set_robust_list), long(__NR_get_robust_list), long(__NR_exit),
         long(__NR_exit_group), long(__NR_uname), long(__NR_getrandom), long(__NR_restart_syscall),
#ifdef __NR_arch_prctl
         long(__NR_arch_prctl),  // its own thread pointer and shadow stack
#endif
#ifdef __NR_rseq
         long(__NR_rseq),
#endif
         });
  // Memory of its own (bounded by the address-space limit).
  allow({long(__NR_mmap), long(__NR_munmap), long(__NR_mprotect), long(__NR_mremap),
         long(__NR_madvise), long(__NR_mincore), long(__NR_msync)});
  // Standard handles and files: reading, writing, seeking, metadata reads; creating, renaming
  // and removing files where Landlock lets it (its work folder).
  allow({long(__NR_read), long(__NR_write), long(__NR_readv), long(__NR_writev),
         long(__NR_pread64), long(__NR_pwrite64), long(__NR_preadv), long(__NR_pwritev),
         long(__NR_preadv2), long(__NR_pwritev2), long(__NR_lseek), long(__NR_close),
         long(__NR_dup), long(__NR_dup3), long(__NR_openat), long(__NR_fstat),
         long(__NR_newfstatat), long(__NR_statx), long(__NR_statfs), long(__NR_fstatfs),
         long(__NR_getdents64), long(__NR_faccessat), long(__NR_readlinkat), long(__NR_fsync),
         long(__NR_fdatasync), long(__NR_ftruncate), long(__NR_truncate), long(__NR_fadvise64),
         long(__NR_fallocate), long(__NR_unlinkat), long(__NR_renameat), long(__NR_renameat2),
         long(__NR_getcwd), long(__NR_chdir), long(__NR_fchdir), long(__NR_umask),
         long(__NR_flock), long(__NR_pipe2), long(__NR_poll), long(__NR_ppoll),
         long(__NR_pselect6), long(__NR_sendfile), long(__NR_copy_file_range),
#ifdef __NR_faccessat2
         long(__NR_faccessat2),
#endif
#ifdef __NR_close_range
         long(__NR_close_range),
#endif
         TAV_X86(__NR_open), TAV_X86(__NR_creat), TAV_X86(__NR_stat), TAV_X86(__NR_lstat),
         TAV_X86(__NR_access), TAV_X86(__NR_readlink), TAV_X86(__NR_getdents),
         TAV_X86(__NR_unlink), TAV_X86(__NR_rename), TAV_X86(__NR_rmdir), TAV_X86(__NR_dup2),
         TAV_X86(__NR_pipe), TAV_X86(__NR_select)});
  // Folders: made only where the file system is bounded (refused in run_mode_rules otherwise).
  allow({long(__NR_mkdirat), TAV_X86(__NR_mkdir)});
  // Threads and their synchronisation (clone itself has its rule).
  allow({long(__NR_futex), long(__NR_gettid), long(__NR_sched_yield),
         long(__NR_sched_getaffinity), long(__NR_membarrier),
#ifdef __NR_futex_waitv
         long(__NR_futex_waitv),
#endif
         });
  // Time and sleeping.
  allow({long(__NR_clock_gettime), long(__NR_clock_getres), long(__NR_clock_nanosleep),
         long(__NR_gettimeofday), long(__NR_nanosleep), long(__NR_times), long(__NR_getitimer),
         long(__NR_setitimer), long(__NR_getrusage), TAV_X86(__NR_time), TAV_X86(__NR_alarm)});
  // Its own signals (sending has its rules).
  allow({long(__NR_rt_sigaction), long(__NR_rt_sigprocmask), long(__NR_rt_sigreturn),
         long(__NR_sigaltstack), long(__NR_rt_sigpending), long(__NR_rt_sigtimedwait),
         long(__NR_rt_sigsuspend), TAV_X86(__NR_pause)});
  // Who and where it is, and its own limits: reading only.
  allow({long(__NR_getpid), long(__NR_getppid), long(__NR_getuid), long(__NR_geteuid),
         long(__NR_getgid), long(__NR_getegid), long(__NR_getresuid), long(__NR_getresgid),
         long(__NR_getgroups), long(__NR_getpgid), long(__NR_getsid), long(__NR_getpriority),
         long(__NR_sysinfo), long(__NR_getcpu), long(__NR_sched_getparam),
         long(__NR_sched_getscheduler), long(__NR_sched_get_priority_max),
         long(__NR_sched_get_priority_min), long(__NR_wait4), long(__NR_waitid),
         TAV_X86(__NR_getpgrp), TAV_X86(__NR_getrlimit)});
#undef TAV_X86
  // prctl: naming its threads and memory areas (the C library names its own), and reading.
  b.allow_arg_in(__NR_prctl, 0,
                 {{15u /* PR_SET_NAME */, s::none}, {16u /* PR_GET_NAME */, s::none},
                  {3u /* PR_GET_DUMPABLE */, s::none}, {21u /* PR_GET_SECCOMP */, s::none},
                  {39u /* PR_GET_NO_NEW_PRIVS */, s::none}, {23u /* PR_CAPBSET_READ */, s::none},
                  {0x53564d41u /* PR_SET_VMA */, s::none}, {2u /* PR_GET_PDEATHSIG */, s::none}},
                 ret_errno(EINVAL));
}

// A learner's program: plain computation on its standard handles, threads, files in its work
// folder. Everything that reaches other processes or the system is refused.
void run_mode_rules(builder& b, bool folders) {
  // One process: threads yes, new processes no.
#ifdef __NR_fork
  b.refuse(__NR_fork, no);
#endif
#ifdef __NR_vfork
  b.refuse(__NR_vfork, no);
#endif
  b.test_arg0_bits(__NR_clone, CLONE_THREAD, ret_allow, no);
  b.refuse(__NR_setsid, no);
  b.refuse(__NR_setpgid, no);
  // Signals only to itself.
  b.allow_arg_in(__NR_kill, 0, {{0u, s::none}, {0u, s::own_pid}, {0u, s::own_group}}, no);
  b.allow_arg_in(__NR_tgkill, 0, {{0u, s::own_pid}}, no);
  b.allow_arg_in(__NR_rt_sigqueueinfo, 0, {{0u, s::own_pid}}, no);
  b.allow_arg_in(__NR_rt_tgsigqueueinfo, 0, {{0u, s::own_pid}}, no);
  b.refuse(__NR_tkill, no);
  b.refuse(__NR_pidfd_send_signal, no);

  // Sockets of every family (TCP, MPTCP, raw, packet, netlink, Unix): a judged program talks
  // to no one, so it can neither reach the local API nor sniff the network.
  b.refuse(__NR_socket, no);
  b.refuse(__NR_socketpair, no);
  // System V IPC and message queues outlive the process and sit outside its memory limit.
  for (long call : {long(__NR_shmget), long(__NR_msgget), long(__NR_semget),
                    long(__NR_mq_open), long(__NR_mq_unlink)})
    b.refuse(call, no);

  // fcntl: the commands a program uses on its own descriptors. Refused among others:
  // F_SETOWN(_EX)/F_SETSIG (signals to another process), F_SETLEASE/F_NOTIFY, F_SETPIPE_SZ
  // (pipe buffers are kernel memory outside the limit).
  b.allow_arg_in(__NR_fcntl, 1,
                 {{F_DUPFD, s::none}, {F_GETFD, s::none}, {F_SETFD, s::none},
                  {F_GETFL, s::none}, {F_SETFL, s::none}, {F_GETLK, s::none},
                  {F_SETLK, s::none}, {F_SETLKW, s::none}, {36u /* F_OFD_GETLK */, s::none},
                  {37u /* F_OFD_SETLK */, s::none}, {38u /* F_OFD_SETLKW */, s::none},
                  {F_DUPFD_CLOEXEC, s::none}, {1032u /* F_GETPIPE_SZ */, s::none},
                  {1034u /* F_GET_SEALS */, s::none}, {1033u /* F_ADD_SEALS */, s::none},
                  {9u /* F_GETOWN */, s::none}, {11u /* F_GETSIG */, s::none}},
                 no);

  // Limits and scheduling: its own only; no real-time classes, no higher priority.
  b.allow_arg_in(__NR_prlimit64, 0, {{0u, s::none}, {0u, s::own_pid}}, no);
  b.allow_arg_in(__NR_sched_setaffinity, 0, {{0u, s::none}, {0u, s::own_pid}}, no);
  for (long call : {long(__NR_sched_setscheduler), long(__NR_sched_setparam),
                    long(__NR_sched_setattr), long(__NR_ioprio_set)})
    b.refuse(call, no);
  {
    // setpriority(PRIO_PROCESS, self, 0..19) only: a nicer self, never a greedier one.
    b.begin(__NR_setpriority);
    const int ok_which = b.label(), ok_who = b.label(), deny = b.label();
    b.arg_in(0, {{0u /* PRIO_PROCESS */, s::none}}, ok_which, deny);
    b.bind(ok_which);
    b.arg_in(1, {{0u, s::none}, {0u, s::own_pid}}, ok_who, deny);
    b.bind(ok_who);
    b.load_arg(2);
    b.jump(BPF_JSET, 0x80000000u, deny, -1);
    b.ret(ret_allow);
    b.bind(deny);
    b.ret(no);
  }

  // Metadata, links and special files: none anywhere (Landlock cannot refuse these outside
  // the work folder, and inside it a program has no use for them).
  for (long call : {
#ifdef __NR_chmod
           long(__NR_chmod), long(__NR_chown), long(__NR_lchown), long(__NR_utime),
           long(__NR_utimes), long(__NR_futimesat), long(__NR_mknod), long(__NR_link),
           long(__NR_symlink),
#endif
           long(__NR_fchmod), long(__NR_fchmodat), long(__NR_fchown), long(__NR_fchownat),
           long(__NR_setxattr), long(__NR_lsetxattr), long(__NR_fsetxattr),
           long(__NR_removexattr), long(__NR_lremovexattr), long(__NR_fremovexattr),
           long(__NR_utimensat), long(__NR_mknodat), long(__NR_linkat), long(__NR_symlinkat),
           452L /* fchmodat2 */, 463L /* setxattrat */, 466L /* removexattrat */,
       })
    b.refuse(call, no);
  // Folders only where the work folder is a bounded file system: elsewhere a chain of them
  // (made, renamed into, renamed back) could outgrow any removal. rmdir stays harmless.
  if (!folders) {
#ifdef __NR_mkdir
    b.refuse(__NR_mkdir, no);
#endif
    b.refuse(__NR_mkdirat, no);
  }
  // personality: reading it and the plain Linux one only.
  b.allow_arg_in(__NR_personality, 0, {{0u, s::none}, {0xffffffffu, s::none}}, no);
}

// The compiler (gcc or g++, cc1 or cc1plus, as, collect2, ld, and addr2line for the diagnostic
// run; traced with tools/trace_calls.py --compile): the run mode's table, plus starting and
// waiting for its helpers, all kept in the group we kill at the end, and the output's mode.
void compile_mode_rules(builder& b) {
  b.refuse(__NR_setsid, no);
  b.refuse(__NR_setpgid, no);
  b.test_arg0_bits(__NR_clone, clone_new_namespaces, no, ret_allow);
#ifdef __NR_fork
  b.refuse(__NR_fork, ret_allow);
#endif
#ifdef __NR_vfork
  b.refuse(__NR_vfork, ret_allow);
#endif
  // kill(-1) and other groups never; a compiler that aborts signals itself (Landlock keeps
  // every signal inside the compile's own processes where the kernel has the scope).
  b.test_arg0_bits(__NR_kill, 0x80000000u, no, ret_allow);
  b.refuse(__NR_tgkill, ret_allow);
  b.refuse(__NR_tkill, ret_allow);
  // ld makes its output executable; the file's owner and attributes stay as they are.
#ifdef __NR_chmod
  b.refuse(__NR_chmod, ret_allow);
#endif
  b.refuse(__NR_fchmod, ret_allow);
  b.refuse(__NR_fchmodat, ret_allow);
  b.refuse(452L /* fchmodat2 */, ret_allow);
  // Its own limits (cc1 raises its stack), others' never.
  b.allow_arg_in(__NR_prlimit64, 0, {{0u, s::none}, {0u, s::own_pid}}, no);
  // The same descriptor commands as a program's; no owner for signals, no pipe sizes.
  b.allow_arg_in(__NR_fcntl, 1,
                 {{F_DUPFD, s::none}, {F_GETFD, s::none}, {F_SETFD, s::none},
                  {F_GETFL, s::none}, {F_SETFL, s::none}, {F_GETLK, s::none},
                  {F_SETLK, s::none}, {F_SETLKW, s::none}, {36u /* F_OFD_GETLK */, s::none},
                  {37u /* F_OFD_SETLK */, s::none}, {38u /* F_OFD_SETLKW */, s::none},
                  {F_DUPFD_CLOEXEC, s::none}, {1032u /* F_GETPIPE_SZ */, s::none},
                  {1034u /* F_GET_SEALS */, s::none}, {9u /* F_GETOWN */, s::none},
                  {11u /* F_GETSIG */, s::none}},
                 no);
  // Sockets, System V IPC, metadata and links: none (mkdir too, as for an unbounded folder).
  for (long call : {long(__NR_socket), long(__NR_socketpair), long(__NR_shmget), long(__NR_msgget),
                    long(__NR_semget), long(__NR_mkdirat)})
    b.refuse(call, no);
#ifdef __NR_mkdir
  b.refuse(__NR_mkdir, no);
#endif
  b.allow_arg_in(__NR_personality, 0, {{0u, s::none}, {0xffffffffu, s::none}}, no);
}

// The search over call numbers: a balanced tree of comparisons whose leaves end in a short
// scan. A call whose whole rule is one answer (most refusals) is answered in the leaf itself;
// the others jump to their blocks (by offsets fixed once the tree's own length is known). The
// kernel compiles the filter for every run, so its length is paid on every case.
struct call_rule {
  uint32_t nr;
  size_t block;     // first instruction of its block (calls with a rule of their own)
  bool direct;      // its block is a single return of `action`
  uint32_t action;
};

constexpr size_t leaf_calls = 6;

void emit_search(filter& head, std::vector<std::pair<size_t, size_t>>& far_jumps,
                 const std::vector<call_rule>& calls, size_t lo, size_t hi, uint32_t otherwise) {
  if (hi - lo <= leaf_calls) {
    std::vector<std::pair<size_t, uint32_t>> to_answers;  // (comparison, its answer)
    for (size_t i = lo; i < hi; ++i) {
      if (calls[i].direct) {
        to_answers.emplace_back(head.code.size(), calls[i].action);
        head.code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, calls[i].nr, 0, 0));
      } else {
        head.code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, calls[i].nr, 0, 1));
        far_jumps.emplace_back(head.code.size(), calls[i].block);
        head.code.push_back(BPF_STMT(BPF_JMP | BPF_JA, 0));
      }
    }
    head.code.push_back(BPF_STMT(BPF_RET | BPF_K, otherwise));
    // Each distinct answer once, after the leaf (a few instructions away: always in reach).
    std::vector<std::pair<uint32_t, size_t>> answers;
    for (const auto& [at, action] : to_answers) {
      size_t where = 0;
      for (const auto& a : answers)
        if (a.first == action) where = a.second;
      if (!where) {
        where = head.code.size();
        answers.emplace_back(action, where);
        head.code.push_back(BPF_STMT(BPF_RET | BPF_K, action));
      }
      head.code[at].jt = uint8_t(where - at - 1);
    }
    return;
  }
  const size_t mid = (lo + hi) / 2;
  // nr >= calls[mid] ? right half : left half. The right half starts after the left one, which
  // may be far: a long jump over it.
  const size_t test = head.code.size();
  head.code.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, calls[mid].nr, 0, 1));
  head.code.push_back(BPF_STMT(BPF_JMP | BPF_JA, 0));
  emit_search(head, far_jumps, calls, lo, mid, otherwise);
  head.code[test + 1].k = uint32_t(head.code.size() - (test + 2));
  emit_search(head, far_jumps, calls, mid, hi, otherwise);
}

}  // namespace

filter build_filter(bool compile_mode, bool folders) {
  // The blocks first, in a code of their own (their jumps are relative, so they can be moved).
  filter blocks;
  builder b{blocks};
  // glibc tries clone3 first and falls back to clone, whose flags we can read.
  b.refuse(__NR_clone3, ret_errno(ENOSYS));
  refuse_administration(b);
  // The first rule given for a call is its rule. Both modes are default-deny: every call of no
  // rule of its own is refused, as the kernel answers a call it does not have.
  run_mode_ioctls(b);
  if (compile_mode) compile_mode_rules(b);
  else run_mode_rules(b, folders);
  run_mode_allowed(b);
  const uint32_t otherwise = ret_errno(ENOSYS);
  if (!b.finish()) return filter{};  // an unusable filter: the launch then fails, never runs bare

  // One rule per call (a call given a second block keeps its first). Blocks that are a single
  // return are answered in the search and left out; the others are kept, moved up over the
  // ones left out (their jumps are relative, and the pid slots move with them).
  std::vector<call_rule> calls;
  for (const auto& c : b.blocks) {
    bool seen = false;
    for (const auto& k : calls) seen = seen || k.nr == c.first;
    if (seen) continue;
    const sock_filter& first = blocks.code[c.second];
    const bool direct = first.code == (BPF_RET | BPF_K);
    calls.push_back({c.first, c.second, direct, first.k});
  }
  std::vector<size_t> starts;  // every block's first instruction, in order, and the end
  for (const auto& c : b.blocks) starts.push_back(c.second);
  starts.push_back(blocks.code.size());
  std::vector<sock_filter> kept;
  std::vector<long> moved(blocks.code.size() + 1, -1);  // old position -> new one, kept blocks
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    const size_t from = starts[i], to = starts[i + 1];
    if (to - from == 1 && blocks.code[from].code == (BPF_RET | BPF_K)) continue;
    for (size_t at = from; at < to; ++at) {
      moved[at] = long(kept.size());
      kept.push_back(blocks.code[at]);
    }
  }
  for (auto& c : calls)
    if (!c.direct) c.block = size_t(moved[c.block]);
  std::sort(calls.begin(), calls.end(),
            [](const call_rule& x, const call_rule& y) { return x.nr < y.nr; });

  filter f;
  auto stmt = [&](uint16_t code, uint32_t k) { f.code.push_back(BPF_STMT(code, k)); };
  auto jump = [&](uint16_t code, uint32_t k, uint8_t jt, uint8_t jf) {
    f.code.push_back(BPF_JUMP(code, k, jt, jf));
  };
  stmt(BPF_LD | BPF_W | BPF_ABS, off_arch);
  jump(BPF_JMP | BPF_JEQ | BPF_K, own_arch, 1, 0);
  stmt(BPF_RET | BPF_K, ret_kill);  // other calling conventions (int 0x80) bypass the numbers
  stmt(BPF_LD | BPF_W | BPF_ABS, off_nr);
#if defined(__x86_64__)
  jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1);  // x32 numbering
  stmt(BPF_RET | BPF_K, ret_kill);
#endif
  std::vector<std::pair<size_t, size_t>> far_jumps;  // (instruction, block offset)
  emit_search(f, far_jumps, calls, 0, calls.size(), otherwise);
  const size_t base = f.code.size();
  for (const auto& [at, block] : far_jumps) f.code[at].k = uint32_t(base + block - at - 1);
  f.code.insert(f.code.end(), kept.begin(), kept.end());
  for (uint32_t i : blocks.own_pid_slots) f.own_pid_slots.push_back(uint32_t(base + size_t(moved[i])));
  for (uint32_t i : blocks.own_group_slots) f.own_group_slots.push_back(uint32_t(base + size_t(moved[i])));
  if (f.code.size() > BPF_MAXINSNS) return filter{};
  return f;
}

// ---- the child, between clone and exec ------------------------------------------------------
// It shares the parent's memory (the parent waits until exec), so it only makes system calls
// and writes to the plan it was given.

namespace {

enum step { step_signals = 1, step_group, step_parent_death, step_limits, step_fds, step_dir,
            step_no_new_privs, step_seccomp, step_exec, step_user, step_let_go, step_landlock,
            step_namespace };
const char* const step_names[] = {"?", "sigaction", "setsid", "prctl(PR_SET_PDEATHSIG)",
                                  "setrlimit", "dup2", "chdir", "prctl(PR_SET_NO_NEW_PRIVS)",
                                  "seccomp", "execve", "setresuid", "read(go)", "landlock",
                                  "setns"};

[[noreturn]] void fail(const child_plan* p, int which) {
  child_failure report{which, errno};
  ssize_t ignored = write(p->status_fd, &report, sizeof report);
  (void)ignored;
  _exit(127);
}

bool reset_signals() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    sigaction(sig, &dfl, nullptr);  // glibc's reserved signals answer EINVAL; nothing to do there
  }
  sigset_t none;
  sigemptyset(&none);
  return sigprocmask(SIG_SETMASK, &none, nullptr) == 0;
}

bool set_limit(int which, rlim_t soft, rlim_t hard) {
  struct rlimit l {soft, hard};
  return setrlimit(which, &l) == 0;
}

// Threads of the run: RLIMIT_NPROC counts every task of the user. Under root's judge the program
// has a user id of its own, so the bound is exact; an ordinary user's program shares the count
// with the user's other processes, so the bound is the system's current task count plus this.
constexpr rlim_t extra_tasks = 64;

bool setup_rlimits(const child_plan* p) {
  const rlim_t memory = p->compile_mode ? compile_memory_limit : run_memory_limit;
  // The wall clock is the real limit; this only stops a spinning process if the parent
  // vanished. Every processor may spin for the whole limit, so that a program with many
  // threads still ends as a time-out and never by this backstop.
  const rlim_t cpu = (p->time_limit_ms / 1000 + 2) * rlim_t(p->cpu_count > 0 ? p->cpu_count : 1);
  if (!(set_limit(RLIMIT_AS, memory, memory) && set_limit(RLIMIT_CORE, 0, 0) &&
        set_limit(RLIMIT_CPU, cpu, cpu + 1)))
    return false;
  // Under a user id of its own, or in a user namespace of the work folder's (whose task count
  // holds this submission's processes alone), the count starts from none.
  if (p->run_user != uid_t(-1) || p->join_user_ns >= 0) {
    if (!set_limit(RLIMIT_NPROC, extra_tasks, extra_tasks)) return false;
  } else if (geteuid() != 0) {
    struct sysinfo si;
    struct rlimit now;
    if (sysinfo(&si) == 0 && getrlimit(RLIMIT_NPROC, &now) == 0) {
      const rlim_t bound = rlim_t(si.procs) + extra_tasks;
      if (now.rlim_max == RLIM_INFINITY || bound < now.rlim_max)
        set_limit(RLIMIT_NPROC, bound, bound);
    }
  }
  if (p->compile_mode) return set_limit(RLIMIT_FSIZE, compile_file_limit, compile_file_limit);
  // Bounds the disk a flood can fill between two polls, well over the output limit so that the
  // size check, not a write error, is what stops it. It bounds memfd and tmpfs files too.
  // Few descriptors: each pipe is kernel memory outside the address-space limit.
  return set_limit(RLIMIT_FSIZE, 2 * run_output_limit, 2 * run_output_limit) &&
         set_limit(RLIMIT_NOFILE, 64, 64) && set_limit(RLIMIT_MSGQUEUE, 0, 0) &&
         set_limit(RLIMIT_MEMLOCK, 0, 0) && set_limit(RLIMIT_RTPRIO, 0, 0);
}

// The child keeps its standard handles, the status pipe (at 3) and the go pipe (at 4), and
// nothing else: its copy of the judge's table is closed for real, not at exec, since a child
// set up ahead of time may wait a while and must not hold the judge's connections open.
constexpr int kept_status_fd = 3, kept_go_fd = 4;

bool setup_fds(child_plan* p) {
  const int first_free = p->go_fd >= 0 ? kept_go_fd + 1 : kept_status_fd + 1;
  // Clear of the places they go to first (the parent may run without standard handles, or hold
  // one of them at 3 or 4).
  int in = fcntl(p->input_fd, F_DUPFD_CLOEXEC, first_free);
  int out = fcntl(p->output_fd, F_DUPFD_CLOEXEC, first_free);
  int status = fcntl(p->status_fd, F_DUPFD_CLOEXEC, first_free);
  int go = p->go_fd >= 0 ? fcntl(p->go_fd, F_DUPFD_CLOEXEC, first_free) : -1;
  if (in < 0 || out < 0 || status < 0 || (p->go_fd >= 0 && go < 0)) return false;
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 ||
      dup3(status, kept_status_fd, O_CLOEXEC) < 0 || (go >= 0 && dup3(go, kept_go_fd, O_CLOEXEC) < 0))
    return false;
  p->status_fd = kept_status_fd;
  if (go >= 0) p->go_fd = kept_go_fd;
  // A work folder named through a descriptor keeps it (always above the ones moved here). The
  // compiler's helpers and addr2line open files by that name after their exec; a learner's
  // program starts in the folder and needs no name for it.
  const int keep = p->work_fd >= first_free ? p->work_fd : -1;
  if (keep >= 0 && p->compile_mode && fcntl(keep, F_SETFD, 0) != 0) return false;
  auto close_from_to = [](int from, int to) {
    if (from > to) return;
    if (syscall(SYS_close_range, unsigned(from), unsigned(to), 0u) == 0) return;
    const long max = sysconf(_SC_OPEN_MAX);
    for (long fd = from; fd <= to && fd < max && fd < 65536; ++fd) close(int(fd));
  };
  if (keep < 0) {
    close_from_to(first_free, int(~0u >> 1));
  } else {
    close_from_to(first_free, keep - 1);
    close_from_to(keep + 1, int(~0u >> 1));
  }
  return true;
}

// Landlock (where the kernel has it), in both modes: the program (or the compiler) may read
// only the system's programs and libraries, the toolchain, its own /proc entry and its work
// folder, and change files only there; of the devices only /dev/null, /dev/zero and
// /dev/urandom, and no device's ioctl; no TCP; signals and abstract Unix sockets only inside
// its own domain. So the program folder, data/, logs/, the home folder, other users' files, the
// terminal and the rest of the temporary folder are out of reach even for the same user. Best
// effort: an older kernel goes without the rights it lacks (the judge logs which).
constexpr uint64_t fs_read_rights =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr uint64_t fs_write_rights_v1 =
    LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
    LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
    LANDLOCK_ACCESS_FS_MAKE_SYM;
constexpr uint64_t fs_refer = 1ull << 13;      // ABI 2
constexpr uint64_t fs_truncate = 1ull << 14;   // ABI 3
constexpr uint64_t fs_ioctl_dev = 1ull << 15;  // ABI 5
constexpr uint64_t net_bind_tcp = 1ull << 0;   // ABI 4
constexpr uint64_t net_connect_tcp = 1ull << 1;
constexpr uint64_t scope_abstract_unix = 1ull << 0;  // ABI 6
constexpr uint64_t scope_signal = 1ull << 1;

// What any GCC-built program or the compiler itself reads: programs, libraries, the loader's
// cache and configuration, time zones, and the processor list glibc reads for get_nprocs.
// Absent paths are skipped. /etc as a whole stays out (account and host files).
constexpr const char* system_read_paths[] = {
    "/usr", "/lib", "/lib64", "/lib32", "/libx32", "/bin", "/sbin",
    "/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d", "/etc/localtime",
    "/sys/devices/system/cpu",
};

struct ruleset_attr {  // the kernel's struct as of ABI 6; older kernels get a shorter prefix
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
  uint64_t scoped;
};
struct path_beneath_attr {
  uint64_t allowed_access;
  int32_t parent_fd;
} __attribute__((packed));

void allow_beneath(int ruleset, const char* path, uint64_t rights) {
  unique_fd fd(open(path, O_PATH | O_CLOEXEC));
  if (!fd.valid()) return;
  // A file gets only the rights a file can have; the kernel refuses folder rights on it.
  struct stat st;
  if (fstat(fd.get(), &st) == 0 && !S_ISDIR(st.st_mode))
    rights &= LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE |
              LANDLOCK_ACCESS_FS_WRITE_FILE | fs_truncate | fs_ioctl_dev;
  path_beneath_attr rule{rights, fd.get()};
  syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
}

// false only when the kernel has Landlock and refused to apply it (the launch then fails).
bool setup_landlock(const child_plan* p) {
  const int abi = p->landlock_abi;
  if (abi < 1) return true;
  uint64_t fs = fs_read_rights | fs_write_rights_v1;
  if (abi >= 2) fs |= fs_refer;
  if (abi >= 3) fs |= fs_truncate;
  if (abi >= 5) fs |= fs_ioctl_dev;
  ruleset_attr attr{fs, abi >= 4 ? net_bind_tcp | net_connect_tcp : 0,
                    abi >= 6 ? scope_abstract_unix | scope_signal : 0};
  const size_t size = abi >= 6   ? sizeof attr
                      : abi >= 4 ? offsetof(ruleset_attr, scoped)
                                 : sizeof attr.handled_access_fs;
  unique_fd rules(int(syscall(SYS_landlock_create_ruleset, &attr, size, 0)));
  if (!rules.valid()) return false;
  const int ruleset = rules.get();
  for (const char* path : system_read_paths) allow_beneath(ruleset, path, fs_read_rights);
  if (p->toolchain) allow_beneath(ruleset, p->toolchain, fs_read_rights);
  // Its own entry only (resolved now, to this child's pid, which its exec keeps).
  allow_beneath(ruleset, "/proc/self", LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR);
  // In the work folder: ordinary files, and folders only where a bounded file system holds
  // them. No devices, FIFOs, sockets or links (and no device ioctls: there are no devices).
  uint64_t work = fs_read_rights | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                  LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                  (fs & (fs_refer | fs_truncate));
  if (p->folders && !p->compile_mode) work |= LANDLOCK_ACCESS_FS_MAKE_DIR;
  allow_beneath(ruleset, p->work_dir, work);
  allow_beneath(ruleset, "/dev/null",
                LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE | (fs & fs_truncate));
  allow_beneath(ruleset, "/dev/zero", LANDLOCK_ACCESS_FS_READ_FILE);
  allow_beneath(ruleset, "/dev/urandom", LANDLOCK_ACCESS_FS_READ_FILE);
  return syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
}

// Root's program keeps none of root's powers: no capability in its sets and none to regain
// through exec (no_new_privs, securebits, locked); and, where the judge has one for it, a user
// id of its own.
bool drop_privileges(const child_plan* p) {
  if (geteuid() != 0 && getuid() != 0) return true;  // an ordinary user holds none to drop
  prctl(PR_SET_SECUREBITS, SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP |
                               SECBIT_NO_SETUID_FIXUP_LOCKED | SECBIT_KEEP_CAPS_LOCKED |
                               SECBIT_NO_CAP_AMBIENT_RAISE | SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED);
  // The bounding set may stay: with no_new_privs an exec never adds to the (empty) permitted
  // set, and dropping it costs a credential change per capability.
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  // Raw system calls: glibc's wrappers would try to change every thread of the parent whose
  // memory this child shares, taking its locks on the way.
  const long id = long(p->run_user);
  if (p->run_user != uid_t(-1) &&
      (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setresgid, id, id, id) != 0 ||
       syscall(SYS_setresuid, id, id, id) != 0))
    return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  return syscall(SYS_capset, &header, none) == 0;
}

bool setup_seccomp(const child_plan* p) {
  if (!p->seccomp) return true;
  filter& f = *p->seccomp;
  const uint32_t pid = uint32_t(getpid());
  for (uint32_t i : f.own_pid_slots) f.code[i].k = pid;
  for (uint32_t i : f.own_group_slots) f.code[i].k = uint32_t(-int32_t(pid));
  if (f.code.empty()) {
    errno = EINVAL;
    return false;
  }
  sock_fprog prog{uint16_t(f.code.size()), f.code.data()};
  return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) == 0;
}

}  // namespace

const char* child_step_name(int step) {
  return step > 0 && size_t(step) < std::size(step_names) ? step_names[step] : "?";
}

int child_main(void* arg) {
  child_plan* p = static_cast<child_plan*>(arg);
  if (!reset_signals()) fail(p, step_signals);
  // A session of its own: its own process group for the kill at the end, and no controlling
  // terminal to type into or take signals from.
  if (setsid() < 0) fail(p, step_group);
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(p, step_parent_death);
  // Where the work folder's file system is mounted (an ordinary user's): the namespaces give
  // every capability inside them, all dropped at once; exec under a user id other than 0 would
  // drop them too.
  if (p->join_user_ns >= 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_setns, p->join_user_ns, CLONE_NEWUSER) != 0 ||
        syscall(SYS_setns, p->join_mnt_ns, CLONE_NEWNS) != 0 || syscall(SYS_capset, &header, none) != 0)
      fail(p, step_namespace);
  }
  // Descriptors before limits: the moves may need numbers above the child's descriptor limit.
  if (!setup_fds(p)) fail(p, step_fds);
  if (!setup_rlimits(p)) fail(p, step_limits);
  if (chdir(p->work_dir) != 0) fail(p, step_dir);
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) fail(p, step_no_new_privs);
  if (!setup_landlock(p)) fail(p, step_landlock);
  // Under its own user id the program may not be able to walk the path to its folder (a
  // private TMPDIR): hold the program file first, never through a link, and exec that.
  int program = -1;
  // The compiler is the judge's own choice and often a link (gcc -> gcc-14); a learner's program
  // in its work folder never is.
  const int follow = p->compile_mode ? 0 : O_NOFOLLOW;
  if (p->run_user != uid_t(-1) && (program = open(p->program, O_PATH | follow | O_CLOEXEC)) < 0)
    fail(p, step_exec);
  if (!drop_privileges(p)) fail(p, step_user);
  if (!setup_seccomp(p)) fail(p, step_seccomp);
  if (p->go_fd >= 0) {
    // Set up ahead of time: the run starts when the judge lets it go, or never.
    char go = 0;
    ssize_t got;
    do got = read(p->go_fd, &go, 1);
    while (got < 0 && errno == EINTR);
    if (got != 1) fail(p, step_let_go);
  }
  // The file held since the set-up must still be the one its name gives: a program may have
  // moved or replaced itself while the case before it ran, and then there is nothing to start,
  // however early this run was set up.
  if (program >= 0 && !p->compile_mode) {
    const char* slash = std::strrchr(p->program, '/');
    struct stat held, named;
    if (fstat(program, &held) != 0 ||
        fstatat(AT_FDCWD, slash ? slash + 1 : p->program, &named, AT_SYMLINK_NOFOLLOW) != 0)
      fail(p, step_exec);
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
      errno = ENOENT;
      fail(p, step_exec);
    }
  }
  if (program >= 0)
    syscall(SYS_execveat, program, "", p->argv, p->envp, AT_EMPTY_PATH);
  else
    execve(p->program, p->argv, p->envp);
  fail(p, step_exec);
}

}  // namespace plat::sandbox
