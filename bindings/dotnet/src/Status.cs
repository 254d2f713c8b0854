using System;

namespace Phonebk
{
    /// <summary>The library's status codes; the numbers are the C header's.</summary>
    public enum Status : uint
    {
        /// <summary>PB_OK: success</summary>
        Ok = 0,
        /// <summary>PB_E_SEEK: positioning in the file failed</summary>
        Seek = 1,
        /// <summary>PB_E_NOMEM: out of memory (remove: the entry could not be read)</summary>
        NoMemory = 2,
        /// <summary>PB_E_OPEN: the file could not be created or opened, or is of the other family</summary>
        Open = 3,
        /// <summary>PB_E_WRITE: a write failed (also: the book is read-only)</summary>
        Write = 4,
        /// <summary>PB_E_READ: a read failed, or a record cannot be sound</summary>
        Read = 5,
        /// <summary>PB_E_EXISTS: create: a file exists at the path</summary>
        Exists = 9,
        /// <summary>PB_E_NOFILE: open: no file exists at the path</summary>
        NoFile = 10,
        /// <summary>PB_E_NOENTRY: no entry at the slot</summary>
        NoEntry = 13,
        /// <summary>PB_E_NOTFOUND: nothing found</summary>
        NotFound = 14,
        /// <summary>PB_S_LASTMATCH: search: the last match (not a failure)</summary>
        LastMatch = 15,
        /// <summary>PB_E_FULL: add: every slot is in use</summary>
        Full = 16,
        /// <summary>PB_E_INVALID: add, modify: the entry breaks a rule</summary>
        Invalid = 17,
        /// <summary>PB_E_DUPLICATE: another entry has the same name and number</summary>
        Duplicate = 18,
        /// <summary>PB_E_SEEKEND: positioning at the end failed</summary>
        SeekEnd = 19,
        /// <summary>PB_E_TOOLONG: join: the records would become too long</summary>
        TooLong = 22,
        /// <summary>PB_E_FIRST_TYPE: join: member not an individual; leave: group not a group</summary>
        FirstType = 23,
        /// <summary>PB_E_SECOND_TYPE: join: group not a group; leave: member not an individual</summary>
        SecondType = 24,
        /// <summary>PB_E_ALREADY_MEMBER: join: the group lists the member already</summary>
        AlreadyMember = 25,
        /// <summary>PB_E_GROUP_LACKS_MEMBER: leave: the group does not list the member</summary>
        GroupLacksMember = 26,
        /// <summary>PB_E_MEMBER_LACKS_GROUP: leave: the member does not list the group</summary>
        MemberLacksGroup = 27,
        /// <summary>PB_E_ARGUMENT: an argument was refused</summary>
        Argument = 28,
        /// <summary>PB_E_MISSING_BUFFER: release: a buffer is missing</summary>
        MissingBuffer = 30,
    }

    /// <summary>A failed call: its status, the status's C name, and what failed.</summary>
    public class PhonebkException : Exception
    {
        /// <summary>The status code.</summary>
        public Status Status { get; private set; }
        /// <summary>The status number, as the C header gives it.</summary>
        public uint StatusNumber { get { return (uint)Status; } }
        /// <summary>The status's name in the C header ("PB_E_FULL").</summary>
        public string StatusName { get { return NameOf(Status); } }
        /// <summary>The operation that failed ("add", "open").</summary>
        public string Operation { get; private set; }

        internal PhonebkException(string operation, Status status, string detail = null)
            : base(operation + ": " + NameOf(status) + " (" + (uint)status + ")" +
                   (string.IsNullOrEmpty(detail) ? "" : ": " + detail))
        {
            Operation = operation;
            Status = status;
        }

        /// <summary>The C header's name of a status ("PB_E_DUPLICATE"), or "PB_E_UNKNOWN".</summary>
        public static string NameOf(Status status)
        {
            switch (status)
            {
            case Status.Ok: return "PB_OK";
            case Status.Seek: return "PB_E_SEEK";
            case Status.NoMemory: return "PB_E_NOMEM";
            case Status.Open: return "PB_E_OPEN";
            case Status.Write: return "PB_E_WRITE";
            case Status.Read: return "PB_E_READ";
            case Status.Exists: return "PB_E_EXISTS";
            case Status.NoFile: return "PB_E_NOFILE";
            case Status.NoEntry: return "PB_E_NOENTRY";
            case Status.NotFound: return "PB_E_NOTFOUND";
            case Status.LastMatch: return "PB_S_LASTMATCH";
            case Status.Full: return "PB_E_FULL";
            case Status.Invalid: return "PB_E_INVALID";
            case Status.Duplicate: return "PB_E_DUPLICATE";
            case Status.SeekEnd: return "PB_E_SEEKEND";
            case Status.TooLong: return "PB_E_TOOLONG";
            case Status.FirstType: return "PB_E_FIRST_TYPE";
            case Status.SecondType: return "PB_E_SECOND_TYPE";
            case Status.AlreadyMember: return "PB_E_ALREADY_MEMBER";
            case Status.GroupLacksMember: return "PB_E_GROUP_LACKS_MEMBER";
            case Status.MemberLacksGroup: return "PB_E_MEMBER_LACKS_GROUP";
            case Status.Argument: return "PB_E_ARGUMENT";
            case Status.MissingBuffer: return "PB_E_MISSING_BUFFER";
            default: return "PB_E_UNKNOWN";
            }
        }
    }
}
