// The library's 22 calls, bound to the library file of this process's
// platform and width. netstandard2.0 has no way to steer DllImport to
// "libphonebk.so.1" or to a DLL in runtimes/<rid>/native, so the binding
// loads the file itself and calls through function pointers declared cdecl.
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;

namespace Phonebk
{
    /// <summary>The shared library could not be loaded; the message lists every place tried.</summary>
    public sealed class LibraryNotFoundException : DllNotFoundException
    {
        internal LibraryNotFoundException(string message) : base(message) { }
    }

    internal static class Native
    {
        // Set to a library file's path to load that one (the tests use a build's library).
        public const string LibraryVariable = "PHONEBK_LIBRARY";

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate IntPtr CreateFn(IntPtr buffer, IntPtr path, out uint status);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate IntPtr OpenFn(IntPtr buffer, IntPtr path, int readOnly, out uint status);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate IntPtr GetFn(IntPtr pb, IntPtr entry, IntPtr name, IntPtr number,
                                     ushort slot, out uint status);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int AddFn(IntPtr pb, IntPtr entry, out uint status);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int RemoveFn(IntPtr pb, short slot, out uint status);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int ModifyFn(IntPtr pb, short slot, IntPtr entry, out uint status);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int JoinFn(IntPtr pb, ushort group, ushort member, out uint status);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate int LeaveFn(IntPtr pb, short group, short member, out uint status);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate IntPtr FindFn(IntPtr pb, IntPtr entry, IntPtr pattern, ref short cursor,
                                      out uint status);

        /// <summary>One family's calls (Pb... or WPb...).</summary>
        public sealed class Family
        {
            public readonly bool Wide;
            public readonly CreateFn Create;
            public readonly OpenFn Open;
            public readonly GetFn Get;
            public readonly AddFn Add;
            public readonly RemoveFn Remove;
            public readonly ModifyFn Modify;
            public readonly JoinFn Join;
            public readonly LeaveFn Leave;
            public readonly FindFn Find;
            public readonly FindFn FindWords;

            public Family(IntPtr library, bool wide)
            {
                Wide = wide;
                string prefix = wide ? "WPb" : "Pb";
                Create = Bind<CreateFn>(library, prefix + "CreatePhonebook");
                Open = Bind<OpenFn>(library, prefix + "OpenPhonebook");
                Get = Bind<GetFn>(library, prefix + "GetEntry");
                Add = Bind<AddFn>(library, prefix + "AddEntry");
                Remove = Bind<RemoveFn>(library, prefix + "RemoveEntry");
                Modify = Bind<ModifyFn>(library, prefix + "ModifyEntry");
                Join = Bind<JoinFn>(library, prefix + "AddToGroup");
                Leave = Bind<LeaveFn>(library, prefix + "RemoveFromGroup");
                Find = Bind<FindFn>(library, prefix + "FindFirstOrNext");
                FindWords = Bind<FindFn>(library, prefix + "FindFirstOrNext2");
            }
        }

        static readonly object Gate = new object();
        static Family narrow, wide;

        public static Family Of(bool isWide)
        {
            lock (Gate)
            {
                if (narrow == null)
                {
                    IntPtr library = Load();
                    narrow = new Family(library, false);
                    wide = new Family(library, true);
                }
                return isWide ? wide : narrow;
            }
        }

        public static bool IsWindows
        {
            get { return Path.DirectorySeparatorChar == '\\'; }
        }

        // The places looked at, in order: the variable's file alone when it is
        // set; else beside the assembly, in the NuGet layout's folder of this
        // platform and width, and by the system's own search.
        static List<string> Candidates()
        {
            var names = new List<string>();
            string given = Environment.GetEnvironmentVariable(LibraryVariable);
            if (!string.IsNullOrEmpty(given))
            {
                names.Add(given);
                return names;
            }
            string file = IsWindows ? "phonebk.dll" : "libphonebk.so.1";
            string rid = IsWindows ? (IntPtr.Size == 8 ? "win-x64" : "win-x86") : "linux-x64";
            string here = Path.GetDirectoryName(typeof(Native).Assembly.Location) ?? ".";
            names.Add(Path.Combine(here, file));
            names.Add(Path.Combine(Path.Combine(Path.Combine(here, "runtimes"), rid), "native") +
                      Path.DirectorySeparatorChar + file);
            // lib/netstandard2.0/ sits two levels below the package's runtimes/.
            string package = Path.GetDirectoryName(Path.GetDirectoryName(here) ?? "") ?? "";
            names.Add(Path.Combine(package, "runtimes", rid, "native", file));
            names.Add(file);
            return names;
        }

        static IntPtr Load()
        {
            var reasons = new List<string>();
            foreach (string name in Candidates())
            {
                if (Path.IsPathRooted(name) && !File.Exists(name))
                {
                    reasons.Add(name + ": no such file");
                    continue;
                }
                IntPtr library = IsWindows ? Windows.LoadLibraryW(name) : Posix.dlopen(name, 2);
                if (library != IntPtr.Zero) return library;
                reasons.Add(name + ": " + (IsWindows ? WindowsReason(Marshal.GetLastWin32Error())
                                                     : Marshal.PtrToStringAnsi(Posix.dlerror())));
            }
            throw new LibraryNotFoundException(
                "phonebk: cannot load the phonebk library for this " + (IntPtr.Size * 8) +
                "-bit process; tried " + string.Join("; ", reasons.ToArray()) + " (set " +
                LibraryVariable + " to the library's path)");
        }

        static string WindowsReason(int error)
        {
            if (error == 193) return "not a DLL of this " + (IntPtr.Size * 8) + "-bit process's width (error 193)";
            if (error == 126) return "not found, or a DLL it needs is missing (error 126)";
            return "error " + error;
        }

        static T Bind<T>(IntPtr library, string name) where T : class
        {
            IntPtr address = IsWindows ? Windows.GetProcAddress(library, name)
                                       : Posix.dlsym(library, name);
            if (address == IntPtr.Zero)
                throw new LibraryNotFoundException("phonebk: the library has no " + name);
            return (T)(object)Marshal.GetDelegateForFunctionPointer(address, typeof(T));
        }

        /// <summary>Closes a handle's file: the library has no close call.</summary>
        public static void CloseFile(IntPtr file, bool isWide)
        {
            if (!IsWindows)
                Posix.close(file.ToInt32());
            else if (isWide)
                Windows.CloseHandle(file);
            else
                Windows._lclose(file.ToInt32());
        }

        static class Posix
        {
            [DllImport("libdl.so.2", CallingConvention = CallingConvention.Cdecl)]
            public static extern IntPtr dlopen(string file, int mode);
            [DllImport("libdl.so.2", CallingConvention = CallingConvention.Cdecl)]
            public static extern IntPtr dlsym(IntPtr library, string name);
            [DllImport("libdl.so.2", CallingConvention = CallingConvention.Cdecl)]
            public static extern IntPtr dlerror();
            [DllImport("libc.so.6", CallingConvention = CallingConvention.Cdecl)]
            public static extern int close(int descriptor);
        }

        static class Windows
        {
            [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)]
            public static extern IntPtr LoadLibraryW(string file);
            [DllImport("kernel32", CharSet = CharSet.Ansi, ExactSpelling = true)]
            public static extern IntPtr GetProcAddress(IntPtr library, string name);
            [DllImport("kernel32")]
            public static extern bool CloseHandle(IntPtr handle);
            [DllImport("kernel32")]
            public static extern int _lclose(int file);
        }
    }
}
