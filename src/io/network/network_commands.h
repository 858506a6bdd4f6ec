// The network library: script objects of type CLIENT, SERVER and UDPOBJECT, the poll
// functions the event dispatcher calls, and the library's set-up and shutdown.
#pragma once

#include "io/network/connection.h"
#include "kernel/registry/objects.h"
#include "vm/auxlib.h"

struct ClientObject {
    ObjectHeader header; // type OBJ_CLIENT
    ConnectionRecord *connection;
    int dataPending;
    int closed;
};

struct ServerObject {
    ObjectHeader header; // type OBJ_SERVER
    SocketRecord *socket;
};

enum : int { UDPSERVER = 0, UDPCLIENT = 1, UDPNONE = 2 };

struct UDPObject {
    ObjectHeader header; // type OBJ_UDPOBJECT
    UdpSocketRecord *socket;
    int dataPending;
    int mode;
};

enum : int { NETWORKCONNECTION = 99, NETWORKSERVER = 115, NETWORKUDP = 117 };

// In creation order.
extern ObjectHeader *ConnectionList;
extern ObjectHeader *ServerList;
extern ObjectHeader *UdpObjectList;
// The event dispatcher's cursors; removals move them past the object removed.
extern ObjectHeader *ConnectionCursor;
extern ObjectHeader *ServerCursor;
extern ObjectHeader *UdpObjectCursor;
// The connections (1409), servers (1412) and UDP objects (1429) by id.
extern const ObjectKind<ClientObject> Clients;
extern const ObjectKind<ServerObject> Servers;
extern const ObjectKind<UDPObject> UdpObjects;

// The 26 commands, ended by a null name.
extern const CommandTableEntry NetworkCommands[];

ErrorCode InitNetworkLibrary(VmState *state);
void FreeNetworkLibrary(VmState *state);

ErrorCode FindConnection(ObjectId id, ClientObject **out);
ErrorCode RemoveConnection(VmState *state, ObjectId id);
ErrorCode AddClientObject(ObjectId *id, ConnectionRecord *record, ClientObject **out);
ErrorCode FindServer(ObjectId id, ServerObject **out);
ErrorCode RemoveServer(VmState *state, ObjectId id);
ErrorCode FindUDPObject(ObjectId id, UDPObject **out);
ErrorCode RemoveUDPObject(VmState *state, ObjectId id);

// 1 with a new connection (its handle in *id), else 0.
int PollServerAccept(ServerObject *server, ObjectId *id);
int PollConnectionData(ClientObject *client);
int PollConnectionClosed(ClientObject *client);
int PollUdpData(UDPObject *object);

// The glue shared by the command files: a context whose poll keeps the windows alive and
// whose adapter offer walks the network adapter plug-ins.
void InitNetContext(VmState *state, NetContext &context);
// Sets the message's "%s"/"%d" from the context and returns code.
ErrorCode ReportNetError(const NetContext &context, ErrorCode code);
// The script's transfer callback at stack index 3 (user data at 4 when flagged).
int CallTransferCallback(VmState *state, ConnectionRecord *record);

// The commands defined in the other command files.
int CreateUDPObjectCommand(VmState *state);
int CloseUDPObjectCommand(VmState *state);
int SendUDPDataCommand(VmState *state);
int ReceiveUDPDataCommand(VmState *state);
int DownloadFileCommand(VmState *state);
int UploadFileCommand(VmState *state);
// The host that IsOnline tries (VX_ONLINE_TEST_HOST, else a public web host).
const char *OnlineTestHost();
